"""The Linux program's command line: what each one prints, where, and the exit code."""
import os
import signal
import subprocess
import tempfile
import unittest

from linux_run import NO_CONSOLE, PROGRAM, XSession

USAGE_START = 'Usage: tavrel [--display N] [--auto-adjust]\n'

AUTO_ADJUST_PNG = "tavrel: options '--auto-adjust' and '--png' exclude each other: an image has no monitor to adjust\n"

# arguments, where it runs, exit code, standard output (or how it starts), standard error
CASES = [
    (['--help'], 'nowhere', 0, USAGE_START, ''),
    (['--version'], 'nowhere', 0, 'Tavrel Pattern 2.0.0\n', ''),
    (['--vers'], 'nowhere', 0, 'Tavrel Pattern 2.0.0\n', ''),  # any unambiguous abbreviation
    (['--display', '1', '--help'], 'nowhere', 0, USAGE_START, ''),  # asked for help, not for a display
    (['--bogus'], 'nowhere', 2, '', "tavrel: unrecognized option '--bogus'\n"),
    (['-d', '1'], 'nowhere', 2, '', "tavrel: invalid option -- 'd'\n"),
    (['extra'], 'nowhere', 2, '', "tavrel: unexpected argument 'extra'\n"),
    # What was given is said with its control characters and bytes that are not UTF-8 made visible.
    (['caf\udce9\x1b]2;owned\x07'], 'nowhere', 2, '', "tavrel: unexpected argument 'caf\\xe9\\x1b]2;owned\\x07'\n"),
    (['--display', '\x9b1'], 'nowhere', 2, '', "tavrel: invalid display number '\\xc2\\x9b1'\n"),  # C1's CSI
    (['--png', '\x1b]2;owned\x07/no/out.png', '--size', '8x8'], 'nowhere', 1, '',
     "tavrel: cannot write '\\x1b]2;owned\\x07/no/out.png': No such file or directory\n"),
    (['--', '--help'], 'nowhere', 2, '', "tavrel: unexpected argument '--help'\n"),
    (['--display'], 'nowhere', 2, '', "tavrel: option '--display' requires an argument\n"),
    (['--display', '0'], 'nowhere', 2, '', "tavrel: invalid display number '0'\n"),
    (['--display=two'], 'nowhere', 2, '', "tavrel: invalid display number 'two'\n"),
    (['--display', '-1'], 'nowhere', 2, '', "tavrel: invalid display number '-1'\n"),
    (['--help=me'], 'nowhere', 2, '', "tavrel: option '--help' doesn't allow an argument\n"),
    (['--auto-adjust=yes'], 'nowhere', 2, '', "tavrel: option '--auto-adjust' doesn't allow an argument\n"),
    (['--auto-adjust', '--png', 'out.png'], 'x', 2, '', AUTO_ADJUST_PNG),  # before any display is opened
    (['--png=-', '--size', '8x8', '--auto'], 'nowhere', 2, '', AUTO_ADJUST_PNG),
    (['--display', '2'], 'x', 2, '', 'tavrel: no display 2: there is 1 display\n'),
    (['--display=3'], 'x', 2, '', 'tavrel: no display 3: there is 1 display\n'),
    ([], 'nowhere', 1, '', NO_CONSOLE),
    ([], 'nowhere with a runtime directory', 1, '', NO_CONSOLE),  # as a text console's login leaves it
    (['--display', '2'], 'nowhere', 1, '', NO_CONSOLE),
]

# where no display server named can be reached: the words the message must hold
UNREACHED = [
    ('a display that is not there', [':65000 (DISPLAY) cannot be reached', 'set DISPLAY']),
    ('a Wayland socket that is not there', ['{runtime}/wayland-none (WAYLAND_DISPLAY) cannot be reached',
                                            'set WAYLAND_DISPLAY']),
    ('a display and a Wayland socket that are not there',
     ['{runtime}/wayland-none (WAYLAND_DISPLAY) nor', ':65000 (DISPLAY) can be reached', 'set WAYLAND_DISPLAY',
      'DISPLAY to']),
]


class CommandLineTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = XSession(640, 480, window_manager=False).__enter__()
        cls.runtime = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.runtime.cleanup()

    def env(self, where):
        env = {name: value for name, value in os.environ.items()
               if name not in ('DISPLAY', 'WAYLAND_DISPLAY', 'WAYLAND_SOCKET', 'XDG_RUNTIME_DIR', 'SDL_VIDEODRIVER')}
        if where == 'x':
            env['DISPLAY'] = self.session.display
        elif where == 'nowhere with a runtime directory':
            env['XDG_RUNTIME_DIR'] = self.runtime.name
        elif where == 'a display that is not there':
            env['DISPLAY'] = ':65000'
        elif where == 'a Wayland socket that is not there':
            env.update(XDG_RUNTIME_DIR=self.runtime.name, WAYLAND_DISPLAY='wayland-none')
        elif where == 'a display and a Wayland socket that are not there':
            env.update(DISPLAY=':65000', XDG_RUNTIME_DIR=self.runtime.name, WAYLAND_DISPLAY='wayland-none')
        return env

    def test_each_command_line(self):
        for args, where, code, out, err in CASES:
            with self.subTest(args=args, where=where):
                result = subprocess.run([PROGRAM, *args], env=self.env(where), stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, timeout=20)
                self.assertEqual(result.returncode, code)
                self.assertEqual(result.stderr, err)
                if out == USAGE_START:
                    self.assertTrue(result.stdout.startswith(out), result.stdout)
                    for option in ('--display N', '--auto-adjust', '--png FILE', '--size WxH'):
                        self.assertIn(option, result.stdout)
                else:
                    self.assertEqual(result.stdout, out)

    def test_a_display_that_cannot_be_reached_is_named(self):
        """The display or socket tried, that it cannot be reached, and what to set, in one line."""
        for where, words in UNREACHED:
            with self.subTest(where=where):
                result = subprocess.run([PROGRAM], env=self.env(where), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, timeout=20)
                self.assertEqual((result.returncode, result.stdout), (1, ''))
                self.assertRegex(result.stderr, r'^tavrel: cannot open a display: [^\n]*\n$')
                for word in words:
                    self.assertIn(word.format(runtime=self.runtime.name), result.stderr)

    def test_help_and_version_that_cannot_be_written_fail(self):
        for args in (['--help'], ['--version']):
            with self.subTest(args=args), open('/dev/full', 'w') as full:
                result = subprocess.run([PROGRAM, *args], env=self.env('nowhere'), stdout=full,
                                        stderr=subprocess.PIPE, text=True, timeout=20)
                self.assertEqual((result.returncode, result.stderr),
                                 (1, 'tavrel: cannot write to standard output: No space left on device\n'))

    def test_a_headless_driver_runs_when_named(self):
        env = dict(self.env('nowhere'), SDL_VIDEODRIVER='offscreen')
        program = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            with self.assertRaises(subprocess.TimeoutExpired):
                program.wait(2)
        finally:
            program.send_signal(signal.SIGTERM)
            out, err = program.communicate(timeout=10)
        self.assertEqual((program.returncode, out, err), (0, '', ''))


if __name__ == '__main__':
    unittest.main()
