"""The real program in a WineSession, watched from outside as a person would: its window through
the probe, the taskbar through a stand-in, the screen through screenshots."""
import contextlib
import os
import signal
import subprocess
import tempfile
import threading
import unittest

from common import (PROGRAM_32, PROGRAM_64, WIN32_PATH, WIN32_WHY, check_pattern, helper, keep, processes_with,
                    wait_for)
from session import end_process

CLOSE_SECONDS = 2  # a close path ends the process within this


def probe(session):
    """The probe's one-line report as a dict: window, visible, rect, client, cursor, taskbar, gdi."""
    return dict(field.split('=', 1) for field in session.run(helper('probe')).split())


def probe_while_starting(session):
    """probe, or the failure's message where Wine failed to run it: seen once under load, as the
    program itself was starting in the same prefix."""
    try:
        return probe(session)
    except RuntimeError as failure:
        return {'failed': str(failure)}


def covers_screen(report, session):
    return (report.get('visible') == '1'
            and report.get('client') == f'0,0,{session.width},{session.height}')


def program_processes(session):
    """Process ids of the program still running in the session's Wine prefix."""
    if not session.prefix:
        return []
    return processes_with('tavrel.exe', f'WINEPREFIX={session.prefix}')


def end_program(program, session):
    """After a case that failed half-way: the next case starts on a clear screen."""
    end_process(program, 10)
    for pid in program_processes(session):  # started by `start`, not by us directly
        os.kill(pid, signal.SIGTERM)
    wait_for(lambda: not program_processes(session), 10)


class Taskbar:
    """The stand-in taskbar (tests/win/taskbar.cpp); events lists each 'hide' and 'show' it got."""

    def __init__(self, session):
        self.process = session.start(helper('taskbar'), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True)
        self.events = []
        self._ready = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()
        if not self._ready.wait(30):
            self.end()
            raise RuntimeError(f'the stand-in taskbar did not come up (exit code {self.process.returncode})')

    def _read(self):
        for line in self.process.stdout:
            if line.strip() == 'ready':
                self._ready.set()
            else:
                self.events.append(line.strip())

    def events_since(self, mark):
        return self.events[mark:]

    def end(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)


def on_32_bit(test_class):
    """The tests of test_class, which run the x86-64 build, run again on the 32-bit program that
    ships, under 32-bit Wine. Where this kernel runs no 32-bit programs they are skipped, saying
    so: there test_win32_guest runs that program in an emulated guest."""
    tests = type(test_class.__name__ + 'On32Bit', (test_class,),
                 {'program': PROGRAM_32, '__module__': test_class.__module__})
    return unittest.skipUnless(WIN32_PATH == 'native', f'the 32-bit program takes the {WIN32_PATH} path here, '
                               f'{WIN32_WHY}: test_win32_guest runs it')(tests)


class PatternTestCase(unittest.TestCase):
    """Runs the program in self.session and checks it from outside; failing screens are kept."""

    session = None
    program = PROGRAM_64
    case_name = ''

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    @contextlib.contextmanager
    def case(self, name):
        """A subTest whose name goes into the names of the screenshots it keeps."""
        self.case_name = name.replace(' ', '-')
        try:
            with self.subTest(name):
                yield
        finally:
            self.case_name = ''

    def shot_name(self, what):
        test = self.id().split('.', 1)[-1].replace('.', '-')  # the class too: it names the build
        case = f'-{self.case_name}' if self.case_name else ''
        return f'{test}{case}-{what}-{self.session.width}x{self.session.height}.ppm'

    def screenshot(self, what):
        shot = os.path.join(self.scratch.name, self.shot_name(what))
        self.session.screenshot(shot)
        return shot

    def assert_screen_exact(self, what, wait=0):
        """The screen matches the reference, at once or within wait seconds; returns the screenshot."""
        shot = os.path.join(self.scratch.name, self.shot_name(what))

        def exact():
            self.session.screenshot(shot)
            return check_pattern(shot)[0]

        if not wait_for(exact, wait, interval=0.3):
            _, report = check_pattern(shot)
            self.fail(f'{what}: {report}\nkept: {keep(shot, self.shot_name(what))}')
        return shot

    def assert_screen_same(self, shot, what):
        """The screen is, byte for byte, the one in shot."""
        now = self.screenshot(what)
        with open(shot, 'rb') as before, open(now, 'rb') as after:
            if before.read() != after.read():
                self.fail(f'{what}: the screen changed\nkept: {keep(now, self.shot_name(what))}')

    @contextlib.contextmanager
    def running_pattern(self, minimized=False):
        """Starts the program and waits until its pattern covers the screen exactly, with the
        cursor hidden; gives its process, and ends it on leaving if a failure left it running."""
        program = self.session.start(self.program, minimized=minimized)
        try:
            self.assertTrue(wait_for(lambda: covers_screen(probe_while_starting(self.session), self.session), 20),
                            f'no pattern window covers the screen: {probe_while_starting(self.session)}')
            self.assert_screen_exact('shown', wait=10)
            self.assertEqual(probe(self.session)['cursor'], '0', 'the cursor shows over the pattern')
            yield program
        finally:
            end_program(program, self.session)

    def assert_closes(self, program, action, *args):
        """action(*args) ends the program within CLOSE_SECONDS with exit code 0, leaving nothing behind."""
        action(*args)
        try:
            code = program.wait(CLOSE_SECONDS)
        except subprocess.TimeoutExpired:
            self.fail(f'still running {CLOSE_SECONDS} s after the input')
        self.assertEqual(code, 0)
        self.assertEqual(program_processes(self.session), [], 'a process of the program is left behind')
