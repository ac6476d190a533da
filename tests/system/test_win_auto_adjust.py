"""--auto-adjust in the Windows program: the x86-64 build under wine64 on two displays side by side,
against the stand-in dxva2.dll and its emulated monitors (emulated_dxva2.py), a monitor behind the
display beside the pattern's in every case. The pattern exact; one write of 0x1E = 1 to each monitor
of the pattern's display that lists it, a settling time after the first paint was seen, and none to
the other display; clone mode; monitors without auto setup, without capabilities, that never answer,
that stay busy; Wine's own dxva2, and none at all; a key while the monitor is read or adjusts; the
message box's words; no dxva2 loaded without the switch; a second start; a dxva2.dll beside the
program never loaded (the system's is). The stand-in rejects the wrong uses itself, and every case
fails on a rejection. The 32-bit program's cases run in
test_win32_guest."""
import os
import re
import subprocess
import sys
import time
import unittest

from common import PROGRAM_64, SOURCE, WineSession, helper, wait_for
from emulated_dxva2 import (CLONE_SUBJECT, LIMIT_SECONDS, NO_DXVA2, OVERRIDE, SETTLE_SECONDS, TITLE, WINES_OWN,
                            WITHOUT_AUTO_SETUP, WORDS, StandIn, calls, destroyed, displays_asked, install_stand_in,
                            monitor, rejected, remove_stand_in, writes)
from pattern_run import CLOSE_SECONDS, PatternTestCase, end_program, probe
from screen_text import reference_pixels

sys.path.insert(0, os.path.join(SOURCE, 'bench'))
from screen import Screen  # noqa: E402  (the screen's pixels, read as fast as the first paint comes)

WIDTH, HEIGHT = 800, 600
OTHER = monitor(WIDTH, 0)  # behind the display beside the pattern's: never to be asked
SWITCH = ('--auto-adjust',)
# The first paint is seen by polling the screen, a little after it happened: a write at least
# this much short of the settling time after it still waited for it, and one that did not wait
# comes after the capabilities read alone, half a second from the start.
SEEN_LATE_SECONDS = 0.25
DONE_SECONDS = LIMIT_SECONDS + 10  # by then every request has come to its end
BOX_SECONDS = 10

OUTCOMES = [
    # name, monitors, arguments, outcome (None: adjusted, no message box), the monitors written
    ('one monitor', [monitor(), OTHER], ('/auto-adjust',), None, [0]),
    ('clone mode', [monitor(), monitor(), OTHER], ('--auto-adjust', 'another-word'), None, [0, 1]),
    ('no auto setup', [monitor(capabilities=WITHOUT_AUTO_SETUP), OTHER], SWITCH, 'no auto setup', []),
    ('no capabilities', [monitor(capabilities='none'), OTHER], SWITCH, 'no capabilities', []),
    ('never answers', [monitor(answers=0), OTHER], SWITCH, 'no answer', []),
    ('clone mode, one without auto setup', [monitor(), monitor(capabilities=WITHOUT_AUTO_SETUP), OTHER], SWITCH,
     'no auto setup', [0]),
    ('stays busy', [monitor(busy_ms=-1), OTHER], SWITCH, 'still busy', [0]),
]

WITHOUT_STAND_IN = [
    # name, WINEDLLOVERRIDES, outcome
    ("Wine's own dxva2", WINES_OWN, 'no physical monitor'),  # it answers every call "not implemented"
    ('no dxva2 at all', NO_DXVA2, 'no dxva2'),
]

# Started so, with the stand-in in place, the program runs as without --auto-adjust.
NOT_THE_SWITCH = [(), ('--auto',), ('-auto-adjust',), ('auto-adjust',), ('--auto-adjust=1',)]

session = None


def setUpModule():
    global session
    session = WineSession(WIDTH, HEIGHT, heads=2).__enter__()
    install_stand_in(session.prefix)


def tearDownModule():
    session.close()


def pattern_probes(width, height):
    """Pixels that the pattern shows and the screen before it does not."""
    pixels = reference_pixels(width, height)
    places = [(width // 2, height // 4), (width // 2, 3 * height // 4), (2, height - 3), (width - 3, 2)]
    return [(x, y, pixels[3 * (y * width + x):3 * (y * width + x) + 3].hex()) for x, y in places]


def message_box():
    """(title, text) of the program's message box, or None."""
    reader = session.start(helper('probe'), 'message', stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    out, _ = reader.communicate(timeout=60)
    title, _, text = out.partition('\n')
    return (title, text.strip()) if reader.returncode == 0 else None


class AutoAdjustTest(PatternTestCase):
    program = PROGRAM_64

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session = session
        cls.probes = pattern_probes(WIDTH, HEIGHT)

    def start(self, monitors, args, overrides=OVERRIDE, planted=False):
        """Starts the program from a folder of its own with its monitors' settings beside it (none
        where monitors is None); returns the StandIn, the process and when its first paint was seen."""
        name = re.sub('[^A-Za-z0-9]+', '-', self.case_name or self.id().rsplit('.', 1)[-1])
        run = StandIn(os.path.join(self.scratch.name, name), self.program, monitors, planted=planted)
        screen = Screen(session.display)
        try:
            with open(os.path.join(run.folder, 'wine.log'), 'w') as output:
                process = session.start(run.program, *args, overrides=overrides, stdout=output,
                                        stderr=subprocess.STDOUT)
            shown = wait_for(lambda: screen.shows(self.probes) or process.poll() is not None, 30, interval=0.001)
            painted = time.time()
        finally:
            screen.close()
        self.addCleanup(end_program, process, session)
        self.assertTrue(shown and process.poll() is None, f'no pattern (exit code {process.poll()})')
        self.assert_screen_exact('shown', wait=10)
        return run, process, painted

    def assert_ends(self, process, outcome, several=False):
        """A key takes the pattern away at once; then the outcome's message box, or none; exit code 0."""
        session.key('a')
        self.assertTrue(wait_for(lambda: probe(session).get('window') == 'none', CLOSE_SECONDS),
                        'the pattern is still up after the key')
        if outcome:
            box = wait_for(message_box, BOX_SECONDS, interval=0.2)
            self.assertTrue(box, 'no message box')
            title, text = box
            self.assertEqual(title, TITLE)
            for words in WORDS[outcome] + ([CLONE_SUBJECT] if several else []):
                self.assertIn(words, text)
            session.run(helper('probe'), 'message', 'close')
        try:
            self.assertEqual(process.wait(CLOSE_SECONDS if not outcome else BOX_SECONDS), 0, 'the exit code')
        except subprocess.TimeoutExpired:
            self.fail(f'still running after the key{" and the box" if outcome else ""}: {message_box()}')

    def assert_asked(self, run, painted, written):
        """The stand-in took no wrong use; the monitors written, each once, a settling time after the
        first paint; every handle destroyed, and only the pattern's display asked for monitors."""
        log = run.log()
        self.assertEqual(rejected(log), [], log)
        self.assertEqual(sorted(monitor for _, monitor in writes(log)), written, log)
        for at, written_monitor in writes(log):
            self.assertGreaterEqual(at - painted, SETTLE_SECONDS - SEEN_LATE_SECONDS,
                                    f'monitor {written_monitor} written {at - painted:.3f} s after the first paint')
        self.assertEqual(displays_asked(log), {'0,0'}, log)
        self.assertEqual([words for _, words in calls(log, 'unloaded')], [['unloaded']], log)

    def wait_until_done(self, run, monitors):
        """Until the program has destroyed the handles of the monitors behind the pattern."""
        behind = sum(1 for lines in monitors if lines[0] == 'monitor 0,0')
        self.assertTrue(wait_for(lambda: len(destroyed(run.log())) == behind, DONE_SECONDS, interval=0.1),
                        run.log())

    def test_outcomes(self):
        for name, monitors, args, outcome, written in OUTCOMES:
            with self.case(name):
                run, process, painted = self.start(monitors, args)
                self.wait_until_done(run, monitors)
                self.assertEqual(rejected(run.log()), [], run.log())  # said at once, the box aside
                self.assert_screen_exact('asked')
                self.assert_ends(process, outcome, several='clone' in name)
                self.assert_asked(run, painted, written)

    def test_without_the_stand_in(self):
        for name, overrides, outcome in WITHOUT_STAND_IN:
            with self.case(name):
                _, process, _ = self.start(None, SWITCH, overrides=overrides)
                time.sleep(SETTLE_SECONDS)
                self.assert_screen_exact('asked')
                self.assert_ends(process, outcome)

    def test_a_dxva2_beside_the_program_is_not_loaded(self):
        # Wine's own in the system folder, the stand-in beside the program, and Wine told to take a
        # DLL file before its own, as Windows takes any: only a load by the bare name finds the
        # stand-in, whose code then runs, as a planted DLL's would.
        remove_stand_in(session.prefix)
        self.addCleanup(install_stand_in, session.prefix)
        run, process, _ = self.start([monitor(), OTHER], SWITCH, overrides='dxva2=n,b', planted=True)
        time.sleep(SETTLE_SECONDS)
        self.assert_ends(process, 'no physical monitor')
        self.assertIsNone(run.log(), 'the dxva2.dll beside the program was loaded')

    def test_key_while_the_capabilities_are_read(self):
        monitors = [monitor(capabilities_ms=3000), OTHER]
        run, process, painted = self.start(monitors, SWITCH)
        self.assertTrue(wait_for(lambda: calls(run.log(), 'GetPhysicalMonitorsFromHMONITOR'), 10), run.log())
        self.assert_ends(process, 'ended before asked')
        self.assert_asked(run, painted, [])
        self.assertEqual(destroyed(run.log()), [0])

    def test_key_while_the_monitor_adjusts(self):
        monitors = [monitor(busy_ms=-1), OTHER]
        run, process, painted = self.start(monitors, SWITCH)
        self.assertTrue(wait_for(lambda: writes(run.log()), 10), run.log())
        self.assert_ends(process, 'ended while adjusting')
        self.assert_asked(run, painted, [0])
        self.assertEqual(destroyed(run.log()), [0])

    def test_without_the_switch_nothing_is_asked(self):
        for args in NOT_THE_SWITCH:
            with self.case(' '.join(args) or 'no arguments'):
                run, process, _ = self.start([monitor(), OTHER], args)
                time.sleep(SETTLE_SECONDS + 0.5)
                self.assert_ends(process, None)
                self.assertIsNone(run.log(), 'dxva2.dll was loaded')

    def test_second_start_does_nothing(self):
        monitors = [monitor(), OTHER]
        run, process, painted = self.start(monitors, SWITCH)
        second = session.start(run.program, *SWITCH, overrides=OVERRIDE, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        self.addCleanup(end_program, second, session)
        try:
            self.assertEqual(second.wait(5), 0)
        except subprocess.TimeoutExpired:
            self.fail('the second start is still running after 5 s')
        self.wait_until_done(run, monitors)
        self.assertEqual(len(calls(run.log(), 'loaded')), 1, run.log())
        self.assert_ends(process, None)
        self.assert_asked(run, painted, [0])


if __name__ == '__main__':
    unittest.main()
