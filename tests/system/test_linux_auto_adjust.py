"""--auto-adjust on X11 and Wayland, against the real ddcutil and monitors on emulated I2C buses
(emulated_monitors.py): the pattern exact, then one write of 0x1E = 1 to the monitor that shows it,
a settling time after its first frame (again after its display comes back), and its outcome said;
two monitors, of which only the one under the pattern is written; the bus a connector names;
monitors that cannot be told apart (two buses or two outputs with one EDID, two Wayland outputs
of one make and model), that lack auto setup or do not answer; an output with no monitor, a
nested compositor's output named like a local connector; ddcutil missing, unable to start or
printing without end, and a user without the right to the bus; on Wayland, the monitor of the
output's make and model; and what a broken or hostile monitor sends. Each says its outcome in one
line, nothing raw, writes nothing where it should not, and the pattern still ends on a key with 0."""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from common import SOURCE, check_pattern, keep
from emulated_monitors import (NOBODY, SET_AUTO_SETUP, WITHOUT_AUTO_SETUP, EmulatedBuses, edid,
                               set_output_edids)
from kwin_session import KWinSession
from linux_run import PROGRAM, LinuxPatternTestCase, XSession, program_env, wait_for
from screen_text import reference_pixels
from session import end_process
from test_linux_faults import SDL_FAULTS
from test_linux_modes import OUTPUTS, OutputsTestCase, crop, set_layout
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
NONE = edid('none', 0x1005, 15)  # named as weston names its nested outputs' model

SAID = 'tavrel: auto setup: '
USE_AUTO_BUTTON = "; nothing written: use the Auto button of the monitor's own menu"
RIGHTS_FIX = ('sudo groupadd --system --force i2c && sudo usermod --append --groups i2c {user} && sudo cp '
              '/usr/share/ddcutil/data/45-ddcutil-i2c.rules /etc/udev/rules.d/ && sudo udevadm trigger '
              '--subsystem-match=i2c-dev, then log in again')
DONE_BY_ONE = f"{SAID}done by the monitor 'Tavrel One' (/dev/i2c-4)\n"
TWO_BUSES_OF_ONE = (f"{SAID}cannot tell which bus leads to the monitor 'Tavrel One': /dev/i2c-4 and /dev/i2c-5 "
                    f"both give its EDID{USE_AUTO_BUTTON}\n")


def setUpModule():
    if os.getuid() != 0:
        raise unittest.SkipTest('needs root for a mount namespace with a /dev and sysfs of emulated I2C buses')


def pattern_probes(width, height):
    """Pixels that the pattern's frame shows and the empty screen does not."""
    pixels = reference_pixels(width, height)
    places = [(width // 2, height // 4), (width // 2, 3 * height // 4), (2, height - 3), (width - 3, 2)]
    return [(x, y, pixels[3 * (y * width + x):3 * (y * width + x) + 3].hex()) for x, y in places]


def raw_text(said):
    """What of the bytes said would reach a terminal raw: control characters but the line ends,
    C1 controls, bytes that are not UTF-8."""
    try:
        text = said.decode()
    except UnicodeDecodeError as error:
        return repr(said[error.start:error.end])
    return ''.join(repr(c) for c in text if c != '\n' and (ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0))


class Run:
    """The program started in a session where the buses lead to the emulated monitors, its standard
    error read as it comes. wrapper: a command line before the program's, run in the monitors'
    namespace."""

    def __init__(self, session, buses, args=('--auto-adjust',), env=None, user=None, preload=None, connectors=None,
                 wrapper=()):
        command = buses.command([*wrapper, PROGRAM, *args], user=user, connectors=connectors)
        command[0] = UNSHARE  # found whatever PATH the program is given
        env = dict(env or session.env)
        env.setdefault('XDG_CACHE_HOME', os.path.join(buses.folder, 'cache'))  # ddcutil's capabilities cache
        if preload:
            env.update(LD_PRELOAD=preload[0], TAVREL_SDL_FAULT=preload[1])
        self.process = session.start(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.err = b''
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stderr:
            self.err += line

    def said(self, seconds=SAID_SECONDS):
        """Its standard error once a line is there, or once the time is up (where nothing is to be
        said, the time for anything to be)."""
        wait_for(lambda: self.err or self.process.poll() is not None, seconds, interval=0.1)
        return self.err.decode(errors='replace')

    def end(self, session):
        """A key ends it; its exit code, standard output and the whole of its standard error (raw
        bytes, as a terminal would get them)."""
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

    def new_buses(self):
        """A monitor folder of its own, for a case of a table."""
        self.buses.close()
        self.buses = EmulatedBuses()

    def assert_outcome(self, run, said, writes, wait=SAID_SECONDS):
        """The pattern shows exactly; the one line said; the monitors' writes, {bus: count of
        0x1E = 1}; then a key ends the pattern with 0, with nothing more said and no ddcutil left.
        The program is ended whatever fails, so that the next one is no second pattern."""
        try:
            self.assert_pattern_exact('shown', wait=20)
            told = run.said(wait)
            self.assert_pattern_exact('after')
        finally:
            ended = run.end(self.session)
        self.assertEqual(told, said)
        self.assertEqual(ended, (0, b'', said.encode()))
        for bus in self.buses.buses:
            self.assertEqual([message for _, message in self.buses.writes(bus)],
                             [SET_AUTO_SETUP] * writes.get(bus, 0), f'the writes to /dev/i2c-{bus}')
        self.assertEqual(self.buses.ddcutil_processes(), [], 'ddcutil is left running')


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

    def first_frame(self, run_args):
        """Starts the program and waits for its first frame on the screen; the run, and the frame's
        time on CLOCK_MONOTONIC, as the monitor's log has it."""
        screen = Screen(self.session.display)
        try:
            run = Run(self.session, self.buses, **run_args)
            self.assertTrue(wait_for(lambda: screen.shows(self.probes), 30, interval=0.005), 'no pattern came')
            return run, time.monotonic()
        finally:
            screen.close()

    def test_the_monitor_is_asked_once_the_pattern_has_settled(self):
        # The window comes long after the monitor is found and read, so that the settling time
        # alone keeps the write back.
        self.buses.add(4, ONE)
        run, first_frame = self.first_frame({'preload': (SDL_FAULTS, f'window-after={LATE_WINDOW_MS}')})
        self.assertEqual(self.buses.writes(4), [], 'written before the first frame')
        self.assert_outcome(run, DONE_BY_ONE, {4: 1})
        [(written, _)] = self.buses.writes(4)
        self.assertGreaterEqual(written - first_frame, SETTLE_SECONDS, 'written before the pattern settled')
        # What the monitor said after the write: busy while it adjusts, then done.
        reads = [message for at, message, _ in self.buses.messages(4) if at > written and message[2:4] == b'\x01\x1e']
        self.assertGreaterEqual(len(reads), 2, 'not read back until done')

    def test_the_settling_time_starts_again_when_the_display_comes_back(self):
        # The display goes 0.7 s after the first frame, within the settling time, and comes back
        # 0.4 s later: the monitor showed no pattern meanwhile, so the settling time starts anew.
        away_ms, back_ms = 700, 400
        self.buses.add(4, ONE)
        faults = f'window-after={LATE_WINDOW_MS},display-away={away_ms}:{back_ms}'
        run, first_frame = self.first_frame({'preload': (SDL_FAULTS, faults)})
        self.assert_outcome(run, DONE_BY_ONE, {4: 1})
        [(written, _)] = self.buses.writes(4)
        back = (away_ms + back_ms) / 1000
        self.assertGreaterEqual(written - first_frame, back + SETTLE_SECONDS - 0.1,
                                'written before the pattern settled again')

    def test_the_monitors_namespace_has_the_machines_devices(self):
        # As the program and ddcutil find them: devices, not files standing in for them.
        run = subprocess.run(self.buses.command(['stat', '-c', '%n %F %t:%T', '/dev/null', '/dev/zero', '/dev/tty']),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=30, check=True)
        self.assertEqual(run.stdout, '/dev/null character special file 1:3\n/dev/zero character special file 1:5\n'
                                     '/dev/tty character special file 5:0\n')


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
        self.output_exact(self.display, wait)

    def test_only_the_monitor_under_the_pattern_is_written(self):
        self.display = 2
        set_output_edids(self.session.display, {'VNC-0': ONE, 'VNC-1': TWO})
        self.buses.add(4, ONE)
        self.buses.add(5, TWO)
        self.assert_outcome(Run(self.session, self.buses, ['--auto-adjust', '--display', '2']),
                            f"{SAID}done by the monitor 'Tavrel Two' (/dev/i2c-5)\n", {5: 1})

    def test_monitors_that_cannot_be_told_apart(self):
        # Two of one model without serial numbers; the second has DDC/CI off in its menu. Neither
        # is written, whichever shows the pattern: the one that answers may be the other.
        set_output_edids(self.session.display, {'VNC-0': ALIKE, 'VNC-1': ALIKE})
        for self.display, other in ((1, 'VNC-1'), (2, 'VNC-0')):
            with self.case(f'display {self.display}'):
                self.new_buses()
                self.buses.add(4, ALIKE)
                self.buses.add(5, ALIKE, answers=False)
                self.assert_outcome(Run(self.session, self.buses, ['--auto-adjust', '--display', str(self.display)]),
                                    f"{SAID}cannot tell which monitor shows the pattern: another output ('{other}') "
                                    f'shows a monitor with the same EDID{USE_AUTO_BUTTON}\n', {})


class DisplayGoneTest(AutoAdjustTestCase):
    def test_the_pattern_ended_while_the_monitor_adjusts_leaves_no_ddcutil(self):
        # The monitor holds each read back for seconds; its display, the last, is switched off.
        self.buses.add(4, ONE, busy_ms=60000, stall_ms=8000)
        with XSession(1024, 768, resizable=True) as session:
            self.session = session
            set_output_edids(session.display, {'VNC-0': ONE})
            run = Run(session, self.buses)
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
            self.assertEqual(ended, (0, b'', f"{SAID}the pattern ended while the monitor 'Tavrel One' was "
                                             'adjusting\n'.encode()))


class WaylandTest(AutoAdjustTestCase):
    def assert_pattern_exact(self, what, wait=0):
        """The compositor's first output shows the pattern exactly."""
        shot = os.path.join(self.scratch.name, self.shot_name(what))

        def exact():
            crop(self.screenshot(f'{what}-outputs'), (0, 0, *self.session.device), shot)
            return check_pattern(shot)[0]

        if not wait_for(exact, wait, interval=0.3):
            self.fail(f'{what}: {check_pattern(shot)[1]}\nkept: {keep(shot, self.shot_name(what))}')

    def wayland_outcome(self, session, said, writes, connectors=None):
        self.session = session
        session.width, session.height = session.device  # what the screenshots show
        self.assert_outcome(Run(session, self.buses, env=session.wayland_env, connectors=connectors), said, writes)

    def test_the_monitor_of_the_outputs_make_and_model(self):
        # weston nested in X names its output after no connector, and gives it the model "none".
        self.buses.add(4, ONE)
        self.buses.add(5, NONE)
        with WestonSession(800, 600) as session:
            self.wayland_outcome(session, f"{SAID}done by the monitor 'none' (/dev/i2c-5)\n", {5: 1})

    def test_two_outputs_of_one_make_and_model(self):
        # weston gives both the same make and model, and no serial: nothing tells their monitors apart.
        self.buses.add(4, NONE)
        self.buses.add(5, edid('none', 0x1005, 16))
        with WestonSession(800, 600, outputs=2) as session:
            self.wayland_outcome(session, f'{SAID}cannot tell which monitor shows the pattern: another output names '
                                          f'the same make and model{USE_AUTO_BUTTON}\n', {})

    def test_a_nested_output_named_like_a_connector_here(self):
        # kwin nested in X names its output X11-0, with no make or model; this machine has a
        # connector of that name, whose monitor shows no pattern.
        self.buses.add(4, ONE)
        with KWinSession(800, 600, 1) as session:
            self.wayland_outcome(session, f"{SAID}cannot tell which monitor shows the pattern: the output 'X11-0' "
                                          f'names no monitor model (a nested or remote session){USE_AUTO_BUTTON}\n',
                                 {}, connectors={'X11-0': 4})
        self.assertEqual(self.buses.messages(4), [])


class Case:
    """A run of the program with monitors on buses 4 and 5, and what it is to do: say (its whole
    standard error), write ({bus: count of 0x1E = 1}), and leave unspoken to (buses). monitors:
    for each bus from 4 on, what EmulatedBuses.add takes besides; output: the X output's EDID (b'':
    the property empty, as a virtual display's); run: what Run takes besides; done: when it has
    done all it will (default: once it has said a line)."""

    def __init__(self, name, said, writes=None, monitors=({},), output=ONE, unspoken=(), done=None, **run):
        self.name, self.said, self.writes, self.output, self.unspoken = name, said, writes or {}, output, unspoken
        self.monitors = [{'monitor_edid': ONE, **monitor} for monitor in monitors]
        self.run, self.done = run, done


def read_back_until_done(buses):
    """The monitor written, its auto setup (1.5 s) done and read back: the outcome is said."""
    writes = buses.writes(4)
    if not writes or buses.messages(4)[-1][0] < writes[0][0] + 1.5:
        return False
    time.sleep(0.5)  # for the line to be said
    return True


def quiet(buses):
    """Long enough for the monitor to have been asked, had it been."""
    time.sleep(QUIET_SECONDS)
    return True


NO_AUTO_SETUP = (f"{SAID}the monitor 'Tavrel One' does not support it: its capabilities list no feature 1E (auto "
                 'setup); use the Auto button of its own menu\n')
NO_I2C_DEV = f"{SAID}no I2C bus to reach the monitor by: load the kernel's i2c-dev module (sudo modprobe i2c-dev)\n"
ENDLESS = tempfile.TemporaryDirectory(prefix='tavrel-endless-')  # a ddcutil that prints without end

OUTCOMES = [
    Case('no auto setup', NO_AUTO_SETUP, monitors=[{'capabilities': WITHOUT_AUTO_SETUP}]),
    Case('DDC-CI off', f"{SAID}the monitor 'Tavrel One' gives no answer over DDC/CI on /dev/i2c-4: turn DDC/CI on in "
         'its menu; a dock or adapter on its cable may not pass it\n', monitors=[{'answers': False}]),
    Case('another monitor', f"{SAID}no I2C bus gives the EDID of the monitor 'Tavrel One': a dock or adapter on its "
         'cable may not pass DDC/CI\n', monitors=[{'monitor_edid': PLAIN}]),
    # A monitor with DDC/CI off still gives its EDID: the other bus is not its for that.
    Case('the same EDID on two buses, the first silent', TWO_BUSES_OF_ONE, monitors=[{'answers': False}, {}]),
    Case('the same EDID on two buses, the second silent', TWO_BUSES_OF_ONE, monitors=[{}, {'answers': False}]),
    Case('an output that reports no monitor', f"{SAID}cannot tell which monitor shows the pattern: the output "
         f"'screen' reports no monitor (a virtual or remote display){USE_AUTO_BUTTON}\n", output=b'', unspoken=[4]),
    Case('without the option', '', args=(), unspoken=[4], done=quiet),
    # The same monitor on two buses that answer, which ddcutil's buses alone cannot tell apart.
    Case('the one connector that holds its EDID', f"{SAID}done by the monitor 'Tavrel One' (/dev/i2c-5)\n", {5: 1},
         monitors=[{}, {}], connectors={'VGA-1': 5}, unspoken=[4]),
    Case('two connectors that hold its EDID', f"{SAID}cannot tell which monitor shows the pattern: connectors "
         f"'card0-DVI-I-1' and 'card0-VGA-1' hold the same EDID{USE_AUTO_BUTTON}\n", monitors=[{}, {}],
         connectors={'VGA-1': 4, 'DVI-I-1': 5}),
    # The bus named by a connector, or none: without i2c-dev neither has a device.
    Case('no i2c-dev, a connector', NO_I2C_DEV, monitors=[{'device': False}], connectors={'VGA-1': 4}),
    Case('no i2c-dev, no connector', NO_I2C_DEV, monitors=[{'device': False}]),
    Case('ddcutil missing', f'{SAID}ddcutil is not installed, which speaks DDC/CI to the monitor: install the '
         'ddcutil package\n', env={'PATH': '/nonexistent'}),
    Case('no null device to start ddcutil with', f'{SAID}cannot run ddcutil: cannot open /dev/null: No such file or '
         'directory\n', wrapper=('sh', '-c', 'rm /dev/null && exec "$0" "$@"')),
    Case('ddcutil printing without end', f"{SAID}'ddcutil detect --verbose' printed more than 64 KiB, and was "
         'ended\n', env={'PATH': f'{ENDLESS.name}:/usr/bin:/bin'}),
    # The outcome then goes nowhere, not into what the program opens next: its X connection would
    # take descriptor 2, and the key would no longer end the pattern.
    Case('standard error closed at start', '', {4: 1}, wrapper=('sh', '-c', 'exec "$0" "$@" 2>&-'),
         done=read_back_until_done),
    Case('no right to the bus', f"{SAID}no right to /dev/i2c-4, which may lead to the monitor 'Tavrel One': " +
         RIGHTS_FIX.format(user='nobody') + '\n', user=NOBODY, env={'HOME': '/nonexistent'}),
]

# What a broken or hostile monitor sends.
NEVER_DONE_MS = 10 ** 9
CONTROLS = edid(b'\x1b]2;owned\x07', 0x1001, 11)
NOT_UTF8 = edid(b'Caf\xe9 \xff\xc2\x9b', 0x1001, 11)
BAD_CHECKSUM = edid('Tavrel One', 0x1001, 11, checksum=False)
HOSTILE = [
    Case('a name of control bytes', f"{SAID}done by the monitor '\\x1b]2;owned\\x07' (/dev/i2c-4)\n", {4: 1},
         monitors=[{'monitor_edid': CONTROLS}], output=CONTROLS),
    Case('a name that is not UTF-8', f"{SAID}done by the monitor 'Caf\\xe9 \\xff\\xc2\\x9b' (/dev/i2c-4)\n",
         {4: 1}, monitors=[{'monitor_edid': NOT_UTF8}], output=NOT_UTF8),
    Case('a wrong EDID checksum', f"{SAID}no I2C bus gives the EDID of the monitor 'Tavrel One': a dock or adapter on "
         'its cable may not pass DDC/CI\n', monitors=[{'monitor_edid': BAD_CHECKSUM}], output=BAD_CHECKSUM),
    Case('garbage capabilities', NO_AUTO_SETUP,
         monitors=[{'capabilities': b'\x1b]2;owned\x07\x9b2J\xff\xfe(vcp(\x01'}]),
    Case('unbalanced capabilities', DONE_BY_ONE, {4: 1},
         monitors=[{'capabilities': '(prot(monitor)vcp(02 10 1E 60(01 03)'}]),
    Case('deeply nested capabilities', NO_AUTO_SETUP,
         monitors=[{'capabilities': '(' * 500 + 'vcp(1E)' + ')' * 500}]),
    Case('1,000 bytes of capabilities', DONE_BY_ONE, {4: 1},
         monitors=[{'capabilities': ('(prot(monitor)vcp(1E' + ' 10' * 400)[:999] + ')'}]),
    Case('empty capabilities', NO_AUTO_SETUP, monitors=[{'capabilities': ''}]),
    Case('an auto setup that never ends', f"{SAID}the monitor 'Tavrel One' was asked, but did not say within 15 s "
         'that it was done\n', {4: 1}, monitors=[{'busy_ms': NEVER_DONE_MS}]),
    Case('two buses with one EDID', TWO_BUSES_OF_ONE, monitors=[{}, {}]),
]


class SideBySideTest(unittest.TestCase):
    """Cases that need no timing of their own, each in an X session of its own, side by side."""

    xlib = threading.Lock()  # Xlib, which set_output_edids calls, is not for threads at once

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        endless = os.path.join(ENDLESS.name, 'ddcutil')  # so named, its process is found by the name
        with open(endless, 'w') as script:
            script.write('#!/bin/sh\nwhile :; do echo "Display 1"; done\n')
        os.chmod(endless, 0o755)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def run_case(self, case):
        """What the case's run did: its standard error (raw), exit code and output after a key,
        whether the pattern was exact once it had done all it would, the writes to each bus, the
        buses spoken to, and the ddcutil processes left."""
        buses = EmulatedBuses()
        try:
            for bus, monitor in enumerate(case.monitors, start=4):
                buses.add(bus, **monitor)
            with XSession(WIDTH, HEIGHT, window_manager=False) as session:
                with self.xlib:
                    set_output_edids(session.display, {'screen': case.output})
                run_args = dict(case.run, env=program_env(session, **case.run.get('env', {})))
                run = Run(session, buses, **run_args)
                try:
                    if case.done:
                        wait_for(lambda: case.done(buses) or run.process.poll() is not None, SAID_SECONDS)
                    else:
                        run.said()
                    # The pattern exact, once it comes: a run may say its line before.
                    shot = os.path.join(self.scratch.name, case.name.replace(' ', '-') + '.ppm')
                    wait_for(lambda: session.screenshot(shot) or check_pattern(shot)[0], 20, interval=0.3)
                    exact = check_pattern(shot)
                    if not exact[0]:
                        keep(shot, f'SideBySideTest-{os.path.basename(shot)}')
                finally:
                    code, out, err = run.end(session)
            writes = {bus: [message for _, message in buses.writes(bus)] for bus in buses.buses}
            spoken = [bus for bus in buses.buses if buses.messages(bus)]
            return err, code, out, exact, writes, spoken, buses.ddcutil_processes()
        finally:
            buses.close()

    def assert_cases(self, cases):
        with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
            outcomes = list(pool.map(self.run_case, cases))
        for case, (err, code, out, exact, writes, spoken, left) in zip(cases, outcomes):
            with self.subTest(case.name):
                self.assertEqual(raw_text(err), '', 'said raw')
                self.assertEqual(err.decode(errors='replace'), case.said)
                self.assertEqual((code, out), (0, b''))
                self.assertTrue(exact[0], exact[1])
                self.assertEqual(writes, {bus: [SET_AUTO_SETUP] * case.writes.get(bus, 0) for bus in writes})
                self.assertEqual(set(spoken) & set(case.unspoken), set(), 'spoken to')
                self.assertEqual(left, [], 'ddcutil is left running')

    def test_outcomes(self):
        self.assert_cases(OUTCOMES)

    def test_what_a_broken_or_hostile_monitor_sends(self):
        self.assert_cases(HOSTILE)


if __name__ == '__main__':
    unittest.main()
