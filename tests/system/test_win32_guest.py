"""The 32-bit program that ships, where this kernel runs no 32-bit programs: in an emulated amd64
Debian under its 32-bit Wine (scripts/win32_guest.py), watched from the host as the end-to-end tests
watch the x86-64 build: every pixel against the reference, the texts read back by OCR, the
window over the whole screen with the cursor hidden, a key press that ends it with exit code 0,
and a stand-in taskbar hidden and shown again; at one size the very screen that the x86-64
build shows under Wine on the host, byte for byte, since the guest has the host's fonts; and
--auto-adjust against the 32-bit stand-in dxva2.dll on the guest's one display (test_win_auto_adjust
runs the x86-64 build's cases on two). One boot serves every check.

Where this kernel runs 32-bit programs, the end-to-end tests run the 32-bit program under 32-bit
Wine instead and this test is skipped, saying so; TAVREL_WIN32_EMULATED=1 runs it anywhere."""
import os
import subprocess
import sys
import time
import unittest

from common import PROGRAM_32, PROGRAM_64, SOURCE, WIN32_PATH, WIN32_WHY, WineSession, helper, keep, wait_for
from emulated_dxva2 import (OVERRIDE, SETTLE_SECONDS, TITLE, WINES_OWN, WITHOUT_AUTO_SETUP, WORDS, StandIn, destroyed,
                            monitor, rejected, stand_in, writes)
from guest_machine import GuestError
from win32_guest import GuestSession
from pattern_run import PatternTestCase
from screen_text import read_texts

SIZES = [(1024, 768), (800, 600)]
SHOW_SECONDS = 120  # emulated, Wine's start takes some seconds
CLOSE_SECONDS = 20
PROBE_SCRIPT = os.path.join(SOURCE, 'scripts', 'win32-path')
DONE_SECONDS = 90  # emulated: the request's calls, and Wine's start before them

AUTO_ADJUST = [
    # name, monitors (None: no stand-in, Wine's own dxva2), arguments, outcome (None: no box), written
    ('one monitor', [monitor()], ('--auto-adjust',), None, [0]),
    ('no auto setup', [monitor(capabilities=WITHOUT_AUTO_SETUP)], ('/auto-adjust',), 'no auto setup', []),
    ("Wine's own dxva2", None, ('--auto-adjust',), 'no physical monitor', None),  # as told by WINES_OWN
    ('without the switch', [monitor()], (), None, None),  # dxva2.dll never loaded
]

guest = None


def say(message):
    print(message, file=sys.stderr, flush=True)


def setUpModule():
    global guest
    say(f'32-bit program: the {WIN32_PATH} path, {WIN32_WHY}')
    if WIN32_PATH != 'emulated':
        raise unittest.SkipTest(f'32-bit program on the native path here ({WIN32_WHY}): the end-to-end tests run it '
                                'under 32-bit Wine; TAVREL_WIN32_EMULATED=1 runs this test as well')
    guest = GuestSession(*SIZES[0], say=say).__enter__()
    say(f'the guest booted in {guest.boot_seconds:.0f} s')


def tearDownModule():
    if guest:
        guest.close()


def probe():
    """The 32-bit probe's report, as pattern_run.probe gives the x86-64 one's."""
    return dict(field.split('=', 1) for field in guest.run(helper('probe', bits=32)).split())


class GuestTaskbar:
    """The 32-bit stand-in taskbar (tests/win/taskbar.cpp) in the guest, its lines in a guest file."""

    def __init__(self, log):
        self.log = log
        self.process = guest.start(helper('taskbar', bits=32), stdout=log)
        # A Wine program starts in the emulated guest as slowly as the pattern does (on a loaded
        # machine a minute was not enough).
        if not wait_for(lambda: 'ready' in self._lines(), SHOW_SECONDS, interval=0.5):
            self.end()
            raise RuntimeError('the stand-in taskbar did not come up in the guest')

    def _lines(self):
        return (guest.read(self.log) or '').split()

    def events(self):
        return [line for line in self._lines() if line != 'ready']

    def end(self):
        self.process.terminate()


class GuestTest(PatternTestCase):
    program = PROGRAM_32

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session = guest

    def test_probe_says_native_where_the_kernel_runs_32_bit_programs(self):
        # The probe that sends this machine to the guest, on a kernel that runs 32-bit programs,
        # also where the temporary folder is mounted noexec.
        probe_script = guest.put(PROBE_SCRIPT)
        noexec = 'mkdir -p /tmp/noexec && mount -t tmpfs -o noexec none /tmp/noexec && TMPDIR=/tmp/noexec '
        for setup in ('', noexec):
            with self.subTest(noexec=bool(setup)):
                code, out = guest.shell(f'{setup}sh {probe_script}')
                self.assertEqual((code, out.strip()), (0, 'native: this kernel runs 32-bit programs'))

    def test_shows_reads_and_ends_at_each_size(self):
        for width, height in SIZES:
            with self.case(f'{width}x{height}'):
                if (guest.width, guest.height) != (width, height):
                    guest.start_display(width, height)
                taskbar = GuestTaskbar(f'/tmp/taskbar-{width}x{height}')
                program = guest.start(PROGRAM_32)
                try:
                    shot = self.assert_screen_exact('shown', wait=SHOW_SECONDS)
                    read = read_texts(shot, ['value', 'caption', 'title'])
                    if read != {'value': f'{width}x{height}', 'caption': 'Current Resolution is',
                                'title': 'Tavrel Pattern Version 2.00'}:
                        self.fail(f'read {read}\nkept: {keep(shot, self.shot_name("shown"))}')
                    report = probe()
                    self.assertEqual((report.get('visible'), report.get('client'), report.get('cursor')),
                                     ('1', f'0,0,{width},{height}', '0'), report)
                    self.assertEqual(taskbar.events(), ['hide'])
                    if (width, height) == SIZES[0]:
                        self.assert_same_as_x86_64_build(shot)

                    guest.key('a')
                    try:
                        self.assertEqual(program.wait(CLOSE_SECONDS), 0, 'the exit code')
                    except subprocess.TimeoutExpired:
                        self.fail(f'still running {CLOSE_SECONDS} s after a key press')
                    wait_for(lambda: len(taskbar.events()) >= 2, CLOSE_SECONDS, interval=0.5)
                    self.assertEqual(taskbar.events(), ['hide', 'show'])
                finally:
                    program.terminate()
                    taskbar.end()

    def test_auto_adjust(self):
        # The stand-in in the system folder of the guest's prefix, made by 32-bit Wine alone.
        system = f'{guest.env["WINEPREFIX"]}/drive_c/windows/system32'
        code, out = guest.shell(f'cp {guest.put(stand_in(32))} {system}/dxva2.dll')
        self.assertEqual(code, 0, out)
        for name, monitors, args, outcome, written in AUTO_ADJUST:
            with self.case(name):
                run = StandIn(os.path.join(self.scratch.name, self.case_name.replace("'", '')), PROGRAM_32, monitors,
                              bits=32)
                program = guest.start(run.program, *args, overrides=OVERRIDE if monitors else WINES_OWN, folder=True)
                log = f'{guest.put(run.folder)}/dxva2.log'
                try:
                    self.assert_screen_exact('shown', wait=SHOW_SECONDS)
                    if written is not None:
                        self.assertTrue(wait_for(lambda: destroyed(guest.read(log)), DONE_SECONDS, interval=0.5))
                        self.assertEqual(rejected(guest.read(log)), [], guest.read(log))
                    else:
                        time.sleep(SETTLE_SECONDS + 1)
                    self.assert_screen_exact('asked')
                    guest.key('a')
                    if outcome:
                        title, text = self.message_box()
                        self.assertEqual(title, TITLE)
                        for words in WORDS[outcome]:
                            self.assertIn(words, text)
                        guest.run(helper('probe', bits=32), 'message', 'close')
                    try:
                        self.assertEqual(program.wait(CLOSE_SECONDS), 0, 'the exit code')
                    except subprocess.TimeoutExpired:
                        self.fail(f'still running {CLOSE_SECONDS} s after the key{" and the box" if outcome else ""}')
                    if monitors is not None:
                        self.assertEqual(rejected(guest.read(log)), [], guest.read(log))
                        self.assertEqual([monitor for _, monitor in writes(guest.read(log))], written or [])
                    if written is None and monitors is not None:
                        self.assertIsNone(guest.read(log), 'dxva2.dll was loaded')
                finally:
                    program.terminate()

    @staticmethod
    def message_box():
        """(title, text) of the program's message box, once it shows."""
        def read():
            try:
                title, *text = guest.run(helper('probe', bits=32), 'message').splitlines()  # its lines end in CR LF
                return title, ' '.join(text).strip()
            except GuestError:  # none yet
                return None
        box = wait_for(read, CLOSE_SECONDS, interval=0.5)
        if not box:
            raise AssertionError('no message box')
        return box

    def assert_same_as_x86_64_build(self, guest_shot):
        with WineSession(*SIZES[0]) as host:
            program = host.start(PROGRAM_64)
            try:
                host_shot = guest_shot.replace('.ppm', '-x86-64-on-the-host.ppm')
                shown = wait_for(lambda: host.screenshot(host_shot) or self.same_bytes(host_shot, guest_shot), 30,
                                 interval=0.5)
                self.assertTrue(shown, 'the 32-bit program in the guest and the x86-64 build on the host show '
                                       f'different screens\nkept: {keep(guest_shot, "guest.ppm")} and '
                                       f'{keep(host_shot, "host.ppm")}')
            finally:
                program.terminate()

    @staticmethod
    def same_bytes(a, b):
        with open(a, 'rb') as first, open(b, 'rb') as second:
            return first.read() == second.read()


if __name__ == '__main__':
    unittest.main()
