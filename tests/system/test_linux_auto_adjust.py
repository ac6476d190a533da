"""--auto-adjust on X11 and Wayland, against the real ddcutil and monitors on emulated I2C buses
(emulated_monitors.py): the pattern exact, then one write of 0x1E = 1 to the monitor that shows it,
a settling time after its first frame, and its outcome said; two monitors, of which only the one
under the pattern is written; the bus a connector names; monitors that cannot be told apart, that
lack auto setup or do not answer; ddcutil missing, and a user without the right to the bus; on
Wayland, the monitor of the output's make and model. Each says its outcome in one line, writes
nothing where it should not, and the pattern still ends on a key with 0."""
import os
import shutil
import subprocess
import sys
import threading
import time
import unittest

from common import SOURCE
from emulated_monitors import (CAPABILITIES, NOBODY, SET_AUTO_SETUP, WITHOUT_AUTO_SETUP, EmulatedBuses, edid,
                               set_output_edids)
from linux_run import PROGRAM, LinuxPatternTestCase, XSession, program_env, wait_for
from screen_text import reference_pixels
from session import end_process
from test_linux_faults import SDL_FAULTS
from test_linux_modes import OUTPUTS, OutputsTestCase, set_layout
from weston_session import WestonSession

sys.path.insert(0, os.path.join(SOURCE, 'bench'))
from screen import Screen  # noqa: E402  (the screen's pixels, read as fast as the frame comes)

WIDTH, HEIGHT = 800, 600
SETTLE_SECONDS = 1.0  # kSettleMilliseconds
LIMIT_SECONDS = 15  # kAdjustLimitMilliseconds
SAID_SECONDS = LIMIT_SECONDS + 15  # by then every outcome is said: the limit, and ddcutil's runs before it
LATE_WINDOW_MS = 6000  # the window held back: the monitor is found and read long before it shows
QUIET_SECONDS = 8  # long enough for the monitor to have been asked, had it been
UNSHARE = shutil.which('unshare')

ONE = edid('Tavrel One', 0x1001, 11)
TWO = edid('Tavrel Two', 0x1002, 12)
ALIKE = edid('Tavrel Alike', 0x1003, 0)  # two of a model that gives no serial number
PLAIN = edid('Tavrel Plain', 0x1004, 14)

RIGHTS_FIX = ('sudo groupadd --system --force i2c && sudo usermod --append --groups i2c {user} && sudo cp '
              '/usr/share/ddcutil/data/45-ddcutil-i2c.rules /etc/udev/rules.d/ && sudo udevadm trigger '
              '--subsystem-match=i2c-dev, then log in again')


def setUpModule():
    if os.getuid() != 0:
        raise unittest.SkipTest('needs root for a mount namespace with a /dev and sysfs of emulated I2C buses')


def pattern_probes(width, height):
    """Pixels that the pattern's frame shows and the empty screen does not."""
    pixels = reference_pixels(width, height)
    places = [(width // 2, height // 4), (width // 2, 3 * height // 4), (2, height - 3), (width - 3, 2)]
    return [(x, y, pixels[3 * (y * width + x):3 * (y * width + x) + 3].hex()) for x, y in places]


class Run:
    """The program started in a session where the buses lead to the emulated monitors, its standard
    error read as it comes."""

    def __init__(self, test, buses, args=('--auto-adjust',), env=None, user=None, preload=None, connectors=None):
        command = buses.command([PROGRAM, *args], user=user, connectors=connectors)
        command[0] = UNSHARE  # found whatever PATH the program is given
        env = dict(env or test.session.env)
        env.setdefault('XDG_CACHE_HOME', os.path.join(buses.folder, 'cache'))  # ddcutil's capabilities cache
        if preload:
            env.update(LD_PRELOAD=preload[0], TAVREL_SDL_FAULT=preload[1])
        self.process = test.session.start(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          text=True)
        self.err = ''
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stderr:
            self.err += line

    def said(self, seconds=SAID_SECONDS):
        """Its standard error once a line is there, or once the time is up (where nothing is to be
        said, the time for anything to be)."""
        wait_for(lambda: self.err or self.process.poll() is not None, seconds, interval=0.1)
        return self.err

    def end(self, session):
        """A key ends it; its exit code, standard output and the whole of its standard error."""
        session.key('a')
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            end_process(self.process)
        self._reader.join(10)
        with self.process.stdout, self.process.stderr:
            return self.process.returncode, self.process.stdout.read(), self.err


class AutoAdjustTestCase(LinuxPatternTestCase):
    def assert_pattern_exact(self, what, wait=0):
        self.assert_screen_exact(what, wait)

    def setUp(self):
        self.buses = EmulatedBuses()

    def tearDown(self):
        self.buses.close()

    def assert_outcome(self, run, said, writes, wait=SAID_SECONDS):
        """The pattern shows exactly; the one line said; the monitors' writes, {bus: count of
        0x1E = 1}; then a key ends the pattern with 0 and nothing more said. The program is ended
        whatever fails, so that the next one is no second pattern."""
        try:
            self.assert_pattern_exact('shown', wait=20)
            told = run.said(wait)
            self.assert_pattern_exact('after')
        finally:
            ended = run.end(self.session)
        self.assertEqual(told, said)
        self.assertEqual(ended, (0, '', said))
        for bus in self.buses.buses:
            self.assertEqual([message for _, message in self.buses.writes(bus)],
                             [SET_AUTO_SETUP] * writes.get(bus, 0), f'the writes to /dev/i2c-{bus}')


class OneMonitorTest(AutoAdjustTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session = XSession(WIDTH, HEIGHT, window_manager=False).__enter__()
        set_output_edids(cls.session.display, {'screen': ONE})
        cls.probes = pattern_probes(WIDTH, HEIGHT)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        super().tearDownClass()

    def test_the_monitor_is_asked_once_the_pattern_has_settled(self):
        # The window comes long after the monitor is found and read, so that the settling time
        # alone keeps the write back.
        self.buses.add(4, ONE)
        screen = Screen(self.session.display)
        try:
            run = Run(self, self.buses, preload=(SDL_FAULTS, f'window-after={LATE_WINDOW_MS}'))
            self.assertTrue(wait_for(lambda: screen.shows(self.probes), 30, interval=0.005), 'no pattern came')
            first_frame = time.monotonic()  # CLOCK_MONOTONIC, as the monitor's log
        finally:
            screen.close()
        self.assertEqual(self.buses.writes(4), [], 'written before the first frame')
        self.assert_outcome(run, 'tavrel: auto setup: done by Tavrel One (/dev/i2c-4)\n', {4: 1})
        [(written, _)] = self.buses.writes(4)
        self.assertGreaterEqual(written - first_frame, SETTLE_SECONDS, 'written before the pattern settled')
        # What the monitor said after the write: busy while it adjusts, then done.
        reads = [message for at, message, _ in self.buses.messages(4) if at > written and message[2:4] == b'\x01\x1e']
        self.assertGreaterEqual(len(reads), 2, 'not read back until done')

    def test_outcomes_that_write_nothing(self):
        # name, the monitors on buses 4 and 5 (EDID, capabilities, answers), what is said
        cases = [
            ('no auto setup', [(ONE, WITHOUT_AUTO_SETUP, True)],
             'tavrel: auto setup: Tavrel One does not support it: its capabilities list no feature 1E (auto '
             'setup); use the Auto button of its own menu\n'),
            ('DDC-CI off', [(ONE, CAPABILITIES, False)],
             'tavrel: auto setup: Tavrel One gives no answer over DDC/CI on /dev/i2c-4: turn DDC/CI on in its '
             'menu; a dock or adapter on its cable may not pass it\n'),
            ('another monitor', [(PLAIN, CAPABILITIES, True)],
             'tavrel: auto setup: no I2C bus gives the EDID of Tavrel One: a dock or adapter on its cable may not '
             'pass DDC/CI\n'),
            ('the same EDID on two buses that answer', [(ONE, CAPABILITIES, True), (ONE, CAPABILITIES, True)],
             'tavrel: auto setup: cannot tell which bus leads to Tavrel One: /dev/i2c-4 and /dev/i2c-5 both '
             'answer with its EDID; nothing written\n'),
        ]
        for name, monitors, said in cases:
            with self.case(name):
                self.buses.close()  # a monitor folder of its own for each case
                self.buses = EmulatedBuses()
                for bus, (monitor, capabilities, answers) in enumerate(monitors, start=4):
                    self.buses.add(bus, monitor, capabilities, answers)
                self.assert_outcome(Run(self, self.buses), said, {})

    def test_without_the_option_no_monitor_is_spoken_to(self):
        self.buses.add(4, ONE)
        run = Run(self, self.buses, args=())
        self.assert_outcome(run, '', {}, wait=QUIET_SECONDS)
        self.assertEqual(self.buses.messages(4), [])

    def test_the_same_edid_where_one_bus_answers(self):
        # One monitor cabled twice: only the bus that answers leads to it.
        self.buses.add(4, ONE, answers=False)
        self.buses.add(5, ONE)
        self.assert_outcome(Run(self, self.buses), 'tavrel: auto setup: done by Tavrel One (/dev/i2c-5)\n', {5: 1})

    def test_the_connector_that_holds_its_edid_names_the_bus(self):
        # The same monitor on two buses that answer, which ddcutil's buses alone cannot tell apart.
        cases = [
            ('one connector', {'VGA-1': 5}, 'tavrel: auto setup: done by Tavrel One (/dev/i2c-5)\n', {5: 1}),
            ('two connectors', {'VGA-1': 4, 'DVI-I-1': 5},
             'tavrel: auto setup: cannot tell which bus leads to Tavrel One: /dev/i2c-4 and /dev/i2c-5 both '
             'answer with its EDID; nothing written\n', {}),
        ]
        for name, connectors, said, writes in cases:
            with self.case(name):
                self.buses.close()
                self.buses = EmulatedBuses()
                self.buses.add(4, ONE)
                self.buses.add(5, ONE)
                self.assert_outcome(Run(self, self.buses, connectors=connectors), said, writes)
                if len(connectors) == 1:
                    self.assertEqual(self.buses.messages(4), [], 'a bus of no connector of it was spoken to')

    def test_no_i2c_devices(self):
        # The bus named by a connector, or none: without i2c-dev neither has a device.
        for name, connectors in (('a connector', {'VGA-1': 4}), ('no connector', {})):
            with self.case(name):
                self.buses.close()
                self.buses = EmulatedBuses()
                self.buses.add(4, ONE, device=False)
                self.assert_outcome(Run(self, self.buses, connectors=connectors),
                                    "tavrel: auto setup: no I2C bus to reach the monitor by: load the kernel's "
                                    "i2c-dev module (sudo modprobe i2c-dev)\n", {})

    def test_ddcutil_missing(self):
        self.buses.add(4, ONE)
        env = program_env(self.session, PATH='/nonexistent')
        self.assert_outcome(Run(self, self.buses, env=env),
                            'tavrel: auto setup: ddcutil is not installed, which speaks DDC/CI to the monitor: '
                            'install the ddcutil package\n', {})

    @unittest.skipUnless(os.getuid() == 0, 'needs root to run the program as another user')
    def test_no_right_to_the_bus(self):
        self.buses.add(4, ONE)
        run = Run(self, self.buses, user=NOBODY, env=program_env(self.session, HOME='/nonexistent'))
        self.assert_outcome(run, 'tavrel: auto setup: no right to /dev/i2c-4, which may lead to Tavrel One: ' +
                            RIGHTS_FIX.format(user='nobody') + '\n', {})


class TwoMonitorsTest(AutoAdjustTestCase, OutputsTestCase):
    """Two outputs side by side, each with a monitor of its own on a bus of its own."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session = XSession(1024, 768, resizable=True).__enter__()
        set_layout(cls.session, OUTPUTS)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        super().tearDownClass()

    def assert_pattern_exact(self, what, wait=0):
        self.output_exact(2, wait)

    def test_only_the_monitor_under_the_pattern_is_written(self):
        set_output_edids(self.session.display, {'VNC-0': ONE, 'VNC-1': TWO})
        self.buses.add(4, ONE)
        self.buses.add(5, TWO)
        self.assert_outcome(Run(self, self.buses, ['--auto-adjust', '--display', '2']),
                            'tavrel: auto setup: done by Tavrel Two (/dev/i2c-5)\n', {5: 1})

    def test_monitors_that_cannot_be_told_apart(self):
        set_output_edids(self.session.display, {'VNC-0': ALIKE, 'VNC-1': ALIKE})
        self.buses.add(4, ALIKE)
        self.buses.add(5, ALIKE)
        self.assert_outcome(Run(self, self.buses, ['--auto-adjust', '--display', '2']),
                            'tavrel: auto setup: cannot tell which bus leads to Tavrel Alike: /dev/i2c-4 and '
                            '/dev/i2c-5 both answer with its EDID; nothing written\n', {})


class DisplayGoneTest(AutoAdjustTestCase):
    def test_the_pattern_ended_while_the_monitor_adjusts_leaves_no_ddcutil(self):
        # The monitor holds each read back for seconds; its display, the last, is switched off.
        self.buses.add(4, ONE, busy_ms=60000, stall_ms=8000)
        with XSession(1024, 768, resizable=True) as session:
            self.session = session
            set_output_edids(session.display, {'VNC-0': ONE})
            run = Run(self, self.buses)
            try:
                self.assert_pattern_exact('shown', wait=20)
                self.assertTrue(wait_for(lambda: self.buses.writes(4), SAID_SECONDS), 'the monitor was not asked')
                [(written, _)] = self.buses.writes(4)
                # The first read back: ddcutil's own reads before 0x1E's stall too.
                self.assertTrue(wait_for(lambda: any(at > written for at, _, _ in self.buses.messages(4)), 10),
                                'not read back')
                session.x('xrandr', '--output', 'VNC-0', '--off')
                self.assertEqual(run.process.wait(10), 0)
            finally:
                ended = run.end(session)
            self.assertEqual(self.buses.ddcutil_processes(), [], 'ddcutil is left running')
            self.assertEqual(ended, (0, '', 'tavrel: auto setup: the pattern ended while Tavrel One was adjusting\n'))


class WaylandTest(AutoAdjustTestCase):
    def test_the_monitor_of_the_outputs_make_and_model(self):
        # weston nested in X names its output after no connector, and gives it the model "none".
        self.buses.add(4, ONE)
        self.buses.add(5, edid('none', 0x1005, 15))
        with WestonSession(800, 600) as session:
            self.session = session
            session.width, session.height = session.device  # what the screenshots show
            self.assert_outcome(Run(self, self.buses, env=session.wayland_env),
                                'tavrel: auto setup: done by none (/dev/i2c-5)\n', {5: 1})


if __name__ == '__main__':
    unittest.main()
