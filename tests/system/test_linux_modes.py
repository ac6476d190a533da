"""The Linux program on an Xtigervnc screen, whose modes and outputs change as a person's would:
the display mode changes while the pattern is up, growing and shrinking, and it follows; a
desktop of two outputs, where --display picks each one and covers exactly that one, and gives
the PNG export its size, as the output holding the pointer does without --display; and outputs
taken away and given back, which end the pattern on them and leave the other's exact."""
import os
import subprocess
import unittest

import png_file
import rfb
from common import check_pattern, keep
from linux_run import PROGRAM, LinuxPatternTestCase, XSession, end_program, pattern_windows, wait_for

START = (1024, 768)
MODES = [(800, 600), (1280, 1024), (640, 480)]  # shrinking, growing past the start, shrinking again
OUTPUTS = [(0, 0, 1024, 768), (1024, 0, 800, 600)]  # two outputs side by side


def crop(shot, box, path):
    x, y, width, height = box
    subprocess.run(['convert', shot, '-crop', f'{width}x{height}+{x}+{y}', '+repage', '-depth', '8', path],
                   check=True, timeout=60)
    return path


class ModeChangeTest(LinuxPatternTestCase):
    def test_follows_each_mode(self):
        with XSession(*START, resizable=True) as session:
            self.session = session
            with self.running_pattern() as program:
                for width, height in MODES:
                    with self.case(f'{width}x{height}'):
                        session.resize(width, height)
                        shot = self.assert_screen_exact('new-mode', wait=10)
                        self.assert_reads(shot, {'value': f'{width}x{height}'})
                self.assert_closes(program, session.key, 'a')


def set_layout(session, screens, ids=None):
    """Gives the Xtigervnc screen these outputs and waits until RandR has them."""
    rfb.set_desktop_layout(session.rfb_socket, screens, ids)
    monitors = f'Monitors: {len(screens)}'
    if not wait_for(lambda: monitors in session.x('xrandr', '--listmonitors'), 10):
        raise RuntimeError(f'no {monitors}: {session.x("xrandr", "--listmonitors")}')


class OutputsTestCase(LinuxPatternTestCase):
    def output_exact(self, number, wait=0):
        """Output number (1 or 2) of the screen shows the pattern exactly; returns its image."""
        x, y, width, height = OUTPUTS[number - 1]
        path = os.path.join(self.scratch.name, f'output{number}-{width}x{height}.ppm')

        def exact():
            crop(self.screenshot(f'desktop-{number}'), OUTPUTS[number - 1], path)
            return check_pattern(path)[0]

        if not wait_for(exact, wait, interval=0.3):
            self.fail(f'output {number}: {check_pattern(path)[1]}\nkept: {keep(path, os.path.basename(path))}')
        return path


class TwoDisplaysTest(OutputsTestCase):
    def test_each_display_shows_its_own_pattern(self):
        with XSession(*START, resizable=True) as session:
            self.session = session
            set_layout(session, OUTPUTS)
            first_before = crop(self.screenshot('before'), OUTPUTS[0], os.path.join(self.scratch.name, 'first.ppm'))

            second = self.start('--display', '2')
            try:
                self.assert_reads(self.output_exact(2, wait=20), {'value': '800x600', 'caption': 'Current Resolution is'})
                # Nothing of it on the first output.
                first_now = crop(self.screenshot('first'), OUTPUTS[0], os.path.join(self.scratch.name, 'first-now.ppm'))
                with open(first_before, 'rb') as before, open(first_now, 'rb') as now:
                    self.assertEqual(before.read(), now.read(), 'the first output changed')

                # Each display has a pattern of its own.
                first = self.start('--display', '1')
                try:
                    self.assert_reads(self.output_exact(1, wait=20), {'value': '1024x768'})
                    self.output_exact(2)
                    self.assert_closes(first, session.key, 'a')
                    # Its process has ended; the X server lets its window go (and the focus with it)
                    # once it reads the connection's end, before a person could press the next key.
                    self.assertTrue(wait_for(lambda: len(pattern_windows(session)) == 1, 10), pattern_windows(session))
                finally:
                    end_program(first)
                self.assert_closes(second, session.key, 'a')
            finally:
                end_program(second)

            result = subprocess.run([PROGRAM, '--display', '3'], env=session.env, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True, timeout=20)
            self.assertEqual((result.returncode, result.stderr), (2, 'tavrel: no display 3: there are 2 displays\n'))

            # The PNG export takes the size of the display it is given.
            for number, (_, _, width, height) in enumerate(OUTPUTS, start=1):
                self.assert_exports_size(['--display', str(number)], (width, height))

            # Without --display, the display that holds the pointer, for the pattern and the image.
            for number in (2, 1):
                with self.subTest(pointer_on=number):
                    x, y, width, height = OUTPUTS[number - 1]
                    session.x('xdotool', 'mousemove', str(x + width // 2), str(y + height // 2))
                    program = self.start()
                    try:
                        self.output_exact(number, wait=20)
                        self.assert_closes(program, session.key, 'a')
                    finally:
                        end_program(program)
                    self.assert_exports_size([], (width, height))

    def assert_exports_size(self, args, size):
        png = os.path.join(self.scratch.name, 'display.png')
        result = subprocess.run([PROGRAM, '--png', png, *args], env=self.session.env, stderr=subprocess.PIPE,
                                text=True, timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, ''))
        self.assertEqual(png_file.size(png), size, args)


class DisplayGoneTest(OutputsTestCase):
    def test_a_display_taken_away_ends_its_own_pattern_only(self):
        first, second = OUTPUTS
        with XSession(*START, resizable=True) as session:
            self.session = session
            set_layout(session, OUTPUTS)
            on_first, on_second = self.start('--display', '1'), self.start('--display', '2')
            on_first_again = None
            try:
                self.output_exact(1, wait=20)
                self.output_exact(2, wait=20)

                # The first output goes: its pattern ends; the second's, now SDL's display 1,
                # stays exact where it is, also when the first comes back (as SDL's display 2).
                set_layout(session, [second], ids=[2])
                self.assert_ends(on_first)
                self.output_exact(2)
                set_layout(session, OUTPUTS)
                self.output_exact(2, wait=5)

                # The second goes: its pattern ends, and the one on the first stays exact.
                on_first_again = self.start('--display', '1')
                self.output_exact(1, wait=20)
                set_layout(session, [first])
                self.assert_ends(on_second)
                self.output_exact(1)

                # The last output switched off: nothing is left to show the pattern on.
                session.x('xrandr', '--output', 'VNC-0', '--off')
                self.assert_ends(on_first_again)
            finally:
                for program in (on_first, on_second, on_first_again):
                    if program:
                        end_program(program)

    def assert_ends(self, program):
        """The program ends by itself within a few seconds, with exit code 0 and nothing said."""
        try:
            out, err = program.communicate(timeout=5)
        except subprocess.TimeoutExpired:
            self.fail('still running 5 s after its display went')
        self.assertEqual((program.returncode, out, err), (0, '', ''))


if __name__ == '__main__':
    unittest.main()
