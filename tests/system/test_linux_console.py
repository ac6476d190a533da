"""The Linux program on the console (KMS/DRM) of an emulated amd64 Debian 12 with no X and no
Wayland (scripts/console_guest.py), its Debian package installed there with apt from the guest's
local archive, so that the program has only what the package brings. One boot, two outputs on
two cards: QEMU's VGA (bochs-drm) at 1920x1080 with 16 MB of video memory (room for two frame
buffers of that size, where SDL's KMSDRM needs three), and virtio-gpu at 1280x800.
The screens are read through QMP's screendump and checked against the reference, keys and clicks
sent through QMP, exit codes and messages read through the guest's agent. As root the program
reads /dev/input; a user logged in on the text console may not, and it reads that user's
terminal instead. The virtio-gpu output is also shown on QEMU's VNC server, whose clients may
ask it for a size, none unplugging it."""
import contextlib
import os
import signal
import subprocess
import sys
import time
import unittest

import png_file
import rfb
from common import SOURCE, check_pattern, keep
from linux_run import NO_CONSOLE
from release import PACKAGE

sys.path.insert(0, os.path.join(SOURCE, 'scripts'))
from console_guest import ConsoleGuest  # noqa: E402
from session import wait_for  # noqa: E402

# id, QEMU device, PCI slot, the mode it shows
OUTPUTS = [
    ('vga', 'VGA,edid=on,xres=1920,yres=1080,vgamem_mb=16', 2, (1920, 1080)),
    ('virtio', 'virtio-gpu-pci,xres=1280,yres=800', 3, (1280, 800)),
]
SIZES = {name: size for name, _, _, size in OUTPUTS}
UNPLUGGED = 'virtio'  # the output a test unplugs: virtio-gpu takes a VNC client's size for its own
PROGRAM = '/usr/bin/tavrel'
USER = 'person'  # the guest's user who logs in on the text console: in the video group, not input
TERMINAL = '/dev/tty1'
SHOW_SECONDS = 60  # emulated, the first start reads the fonts
CLOSE_SECONDS = 10
SETTLE_SECONDS = 1.5  # for an input that must change nothing to have had its chance to, emulated

guest = None
displays = {}  # output id: the display number the program counts it as
cards = {}  # output id: its card's path
console = None  # the output id the text console shows on


def say(message):
    print(message, file=sys.stderr, flush=True)


def setUpModule():
    global guest
    if not os.path.exists(PACKAGE):
        raise AssertionError(f'no {PACKAGE}: `make package` builds it')
    guest = ConsoleGuest([f'{device},id={name},addr={slot:#x}' for name, device, slot, _ in OUTPUTS],
                         say=say, resizable=UNPLUGGED).__enter__()
    try:
        say(f'the console guest booted in {guest.boot_seconds:.0f} s')
        started = time.monotonic()
        guest.install(PACKAGE)
        say(f'the package and what it depends on installed in {time.monotonic() - started:.0f} s')
        find_outputs()
        # A still text console: no blinking cursor, so that a screen put back is byte for byte the
        # same; its user's own, as a login leaves it; a second console to switch to.
        run(f"printf '\\033[?25l' >{TERMINAL}; chown {USER} {TERMINAL}; : >/dev/tty2")
    except BaseException:
        guest.close()
        raise


def tearDownModule():
    if guest:
        guest.close()


def run(script, timeout=60):
    code, out = guest.shell(script, timeout=timeout)
    if code != 0:
        raise AssertionError(f'{script} exited with {code}: {out}')
    return out


def find_outputs():
    """Which card each output is, which display number the program counts it as (the connected
    outputs in their cards' order; each of these cards has one) and which one shows the text
    console (the first frame buffer's): the drivers may come up in any order."""
    listed = run('for card in /sys/class/drm/card*; do case $card in *-*) continue; esac; '
                 'echo "${card##*card} $(basename "$(readlink -f "$card/device")") $(cat "$card"-*/status)"; '
                 'done').split('\n')
    found = sorted((int(number), address, status) for number, address, status in
                   (line.split() for line in listed if line.strip()))
    by_slot = {f'0000:00:{slot:02x}.0': name for name, _, slot, _ in OUTPUTS}
    if [status for _, _, status in found] != ['connected'] * len(OUTPUTS):
        raise AssertionError(f'the guest\'s cards are not the connected outputs asked for: {found}')
    for display, (number, address, _) in enumerate(found, 1):
        displays[by_slot[address]] = display
        cards[by_slot[address]] = f'/dev/dri/card{number}'
    global console
    console = by_slot[run('basename "$(readlink -f /sys/class/graphics/fb0/device)"').strip()]


def on_console():
    """The arguments that show the pattern on the output of the text console, whose keys the
    terminal gets."""
    return '--display', str(displays[console])


class Started:
    """The program started in the guest: as root with no terminal (it reads /dev/input), or as the
    console's user on the text console's terminal, or as a user with neither."""

    count = 0

    def __init__(self, *args, user=None, terminal=False, prefix=''):
        Started.count += 1
        self.err = f'/tmp/tavrel-{Started.count}.err'
        become = f'setpriv --reuid={user} --regid="$(id -g {user})" --init-groups ' if user else ''
        line = f'{prefix}{become}{PROGRAM} {" ".join(args)}'
        # setsid -w: a session of its own, waiting for the program (same process: no fork) and giving
        # its exit code. On the terminal (-c: the controlling one) a shell leads the session, as a
        # login's does, and reads the terminal's settings before and after the program.
        if terminal:
            shell = f'stty -g >{self.err}.before; {line}; code=\\$?; stty -g >{self.err}.after; exit \\$code'
            script = f'exec setsid -w -c sh -c "{shell}" <>{TERMINAL} >&0 2>{self.err}'
        else:
            script = f'exec setsid -w {line} </dev/null >/dev/null 2>{self.err}'
        self.process = guest.start_process(['sh', '-c', script])

    def stderr(self):
        return guest.read(self.err) or ''

    def terminal_settings(self):
        """The terminal's settings (stty -g) before and after the program, read by its shell."""
        return guest.read(f'{self.err}.before'), guest.read(f'{self.err}.after')

    def signal(self, name):
        run(f'kill -{name} {self.process.pid}')

    def signal_program(self, name):
        """The program itself, where a shell started it on the terminal."""
        pid = self.process.pid
        run(f'kill -{name} $(cat /proc/{pid}/task/{pid}/children)')

    def end(self):
        """After a case that failed half-way: the next one starts on a clear screen."""
        if self.process.poll() is None:
            self.signal('KILL')


class ConsoleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = os.path.join(guest.scratch, 'shots')
        os.makedirs(cls.scratch, exist_ok=True)

    def shot(self, output, what):
        path = os.path.join(self.scratch, f'{self.id().split(".")[-1]}-{output}-{what}.ppm')
        guest.screendump(output, path)
        return path

    def screen_bytes(self, output):
        with open(self.shot(output, 'screen'), 'rb') as shot:
            return shot.read()

    def assert_shows(self, started, output, expected_size):
        """Waits until the output shows the pattern exactly; returns the seconds it took."""
        began = time.monotonic()
        shot = os.path.join(self.scratch, f'{self.id().split(".")[-1]}-{output}-shown.ppm')

        def exact():
            guest.screendump(output, shot)
            return check_pattern(shot)[0]

        shown = wait_for(lambda: started.process.poll() is not None or exact(), SHOW_SECONDS, interval=0.3)
        if started.process.poll() is not None:
            self.fail(f'the program ended with {started.process.returncode} before showing: {started.stderr()}')
        if not shown:
            self.fail(f'{output}: {check_pattern(shot)[1]}\nkept: {keep(shot, os.path.basename(shot))}')
        self.assertEqual(ppm_size(shot), expected_size)
        return time.monotonic() - began

    def assert_ends(self, started, code=0, err=''):
        """err None: the shell's words about a program a signal ended, not checked."""
        try:
            self.assertEqual(started.process.wait(CLOSE_SECONDS), code, started.stderr())
        except subprocess.TimeoutExpired:
            self.fail(f'still running {CLOSE_SECONDS} s after the input that ends it')
        if err is not None:
            self.assertEqual(started.stderr(), err)

    def assert_runs_on(self, started, output, screen):
        """The program runs and the output's screen is byte for byte the one given."""
        time.sleep(SETTLE_SECONDS)
        self.assertIsNone(started.process.poll(), f'the program ended: {started.stderr()}')
        self.assertTrue(self.screen_bytes(output) == screen, f'{output}: the screen changed')

    # --- the cases -----------------------------------------------------------------------

    def test_each_output_exact_then_ended_by_a_key_and_put_back(self):
        # The text console's screen comes back byte for byte. An output that was off before comes
        # back to the kernel's own console buffer, which it sets when the program lets the card go.
        for output, _, _, size in OUTPUTS:
            with self.subTest(output):
                before = self.screen_bytes(output)
                started = Started('--display', str(displays[output]))
                try:
                    seconds = self.assert_shows(started, output, size)
                    say(f'{output} {size[0]}x{size[1]}: exact {seconds:.1f} s after the start')
                    guest.send_key('a')
                    self.assert_ends(started)
                    if output == console:
                        put_back = wait_for(lambda: self.screen_bytes(output) == before, 5)
                    else:
                        put_back = not check_pattern(self.shot(output, 'after'))[0]
                    self.assertTrue(put_back, f'{output}: the screen is not put back as it was')
                finally:
                    started.end()

    def test_what_keeps_it_and_what_ends_it(self):
        kept = [('modifiers', lambda: guest.send_key('shift', 'ctrl', 'alt', 'alt_r', 'meta_l')),
                ('PrintScreen', lambda: guest.send_key('print')),
                ('middle click and wheel', lambda: [guest.click(button) for button in
                                                    ('middle', 'wheel-up', 'wheel-down')])]
        ending = [('Escape', lambda started: guest.send_key('esc')),
                  ('left click', lambda started: guest.click('left')),
                  ('right click', lambda started: guest.click('right')),
                  ('SIGTERM', lambda started: started.signal('TERM')),
                  ('SIGINT', lambda started: started.signal('INT')),
                  ('SIGQUIT', lambda started: started.signal('QUIT'))]
        for name, action in ending:
            with self.subTest(name):
                started = Started(*on_console())
                try:
                    self.assert_shows(started, console, SIZES[console])
                    if name == 'Escape':  # the first run also takes every input that must not end it
                        shown = self.screen_bytes(console)
                        for _, keep_action in kept:
                            keep_action()
                        self.assert_runs_on(started, console, shown)
                    action(started)
                    self.assert_ends(started)
                finally:
                    started.end()

    def test_on_the_text_console_as_its_user(self):
        # The fixture's point: the user may not read /dev/input, so the terminal is the key source.
        self.assertNotEqual(guest.shell(f'setpriv --reuid={USER} --regid={USER} --init-groups '
                                        'cat /dev/input/event0 </dev/null')[0], 0)
        before = self.screen_bytes(console)
        # A crash too puts the console and the terminal back, the signal then ending the program.
        ends = [('a letter', lambda started: guest.send_key('a'), 0),
                ('Ctrl+C', lambda started: guest.send_key('ctrl', 'c'), 0),
                ('Alt+F2', lambda started: guest.send_key('alt', 'f2'), 0),
                ('SIGSEGV', lambda started: started.signal_program('SEGV'), 128 + signal.SIGSEGV)]
        for name, end, code in ends:
            with self.subTest(name):
                started = Started(*on_console(), user=USER, terminal=True)
                try:
                    self.assert_shows(started, console, SIZES[console])
                    shown = self.screen_bytes(console)
                    for key in ('shift', 'ctrl', 'alt', 'print'):
                        guest.send_key(key)
                    self.assert_runs_on(started, console, shown)
                    end(started)
                    self.assert_ends(started, code, '' if code == 0 else None)
                    settings_before, settings_after = started.terminal_settings()
                    self.assertEqual(settings_after, settings_before, 'the terminal\'s settings')
                    mode, active = console_state()
                    self.assertEqual(mode, 0, 'the console is left in graphics mode')
                    if name == 'Alt+F2':  # the switch it asked for, let go once the pattern went
                        self.assertEqual(active, 2, 'the console did not switch')
                        console_state(activate=1)
                    self.assertTrue(wait_for(lambda: self.screen_bytes(console) == before, 5),
                                    'the text console is not put back as it was')
                finally:
                    started.end()

    def test_keys_it_reads_from_input_devices_reach_nothing_else(self):
        # Started from no terminal, as over ssh (and as the agent starts it): the console's own
        # terminal is another program's, here one that reads it a byte at a time, which must get
        # none of the keys that ended the pattern; nor may Alt+F2 switch away from under it.
        for name, keys in [('a letter', ('a',)), ('Alt+F2', ('alt', 'f2'))]:
            with self.subTest(name), console_reader() as waiting:
                started = Started(*on_console())
                try:
                    self.assert_shows(started, console, SIZES[console])
                    guest.send_key(*keys)
                    self.assert_ends(started)
                    time.sleep(SETTLE_SECONDS)
                    self.assertEqual(console_state()[1], 1, 'the console switched')
                    self.assertEqual(waiting(), 0, 'bytes wait on the console\'s terminal')
                finally:
                    started.end()
                    if console_state()[1] != 1:
                        console_state(activate=1)

    def test_its_output_unplugged_ends_it(self):
        # As on a desktop: exit code 0, and plugged in again the output shows the console.
        started = Started('--display', str(displays[UNPLUGGED]))
        try:
            self.assert_shows(started, UNPLUGGED, SIZES[UNPLUGGED])
            plug(UNPLUGGED, False)
            self.assert_ends(started)
        finally:
            started.end()
            plug(UNPLUGGED, True)
        self.assertTrue(wait_for(lambda: not check_pattern(self.shot(UNPLUGGED, 'after'))[0], 5),
                        'the pattern still shows')

    def test_a_key_held_from_before_ends_it_only_pressed_again(self):
        # The key goes down before the program starts and comes up after the pattern shows, the
        # guest's keyboard repeating it meanwhile: only a press that follows ends it.
        for name, user in [('from /dev/input', None), ('from the text console', USER)]:
            with self.subTest(name):
                guest.key('b', True)
                started = None
                try:
                    started = Started(*on_console(), user=user, terminal=bool(user))
                    self.assert_shows(started, console, SIZES[console])
                    time.sleep(SETTLE_SECONDS)  # repeating all the while
                    guest.key('b', False)
                    time.sleep(SETTLE_SECONDS)
                    self.assertIsNone(started.process.poll(), f'a held key ended it: {started.stderr()}')
                    guest.send_key('b')
                    self.assert_ends(started)
                finally:
                    guest.key('b', False)  # again, should the case have failed while it was down
                    if started:
                        started.end()

    def test_failures_say_why_and_leave_the_screen(self):
        cases = [
            ('no such display', {'args': ('--display', str(len(OUTPUTS) + 1))}, 2,
             f'tavrel: no display {len(OUTPUTS) + 1}: there are {len(OUTPUTS)} displays\n'),
            ('no DRM device', {'prefix': 'unshare -m sh -c "mount -t tmpfs none /dev/dri && exec \\"\\$0\\" \\"\\$@\\"" '},
             1, NO_CONSOLE),
            ('no right to the card', {'user': 'nobody'}, 1,
             'tavrel: cannot open a display: cannot open /dev/dri/card0: Permission denied\n'),
            ('no keyboard it may read', {'user': USER}, 1,
             'tavrel: no keyboard to end the pattern with: start it from the console\'s own terminal, or as a '
             'user who may read /dev/input (the input group)\n'),
        ]
        before = self.screen_bytes(console)
        for name, how, code, err in cases:
            with self.subTest(name):
                started = Started(*how.get('args', ()), user=how.get('user'), prefix=how.get('prefix', ''))
                try:
                    self.assert_ends(started, code, err)
                    self.assertTrue(self.screen_bytes(console) == before, 'the screen changed')
                finally:
                    started.end()

    def test_a_second_start_while_it_shows(self):
        first = Started(*on_console())
        try:
            self.assert_shows(first, console, SIZES[console])
            # The same user: the pattern shows already, and that is all.
            self.assert_ends(Started(*on_console()), 0, '')
            # Another user, who cannot take the card from it.
            self.assert_ends(Started(*on_console(), user=USER, terminal=True), 1,
                             f'tavrel: cannot drive {cards[console]}: another program shows on it (Permission denied)\n')
            guest.send_key('a')
            self.assert_ends(first)
        finally:
            first.end()

    def test_png_without_a_size_takes_the_output_mode(self):
        for output, _, _, size in OUTPUTS:
            with self.subTest(output):
                image = f'{guest.SHARE}/console-{output}.png'
                self.assert_ends(Started('--png', image, '--display', str(displays[output])))
                self.assertEqual(png_file.size(os.path.join(guest.share, f'console-{output}.png')), size)


def console_state(activate=None):
    """(KDGETMODE of the text console, 0 for text and 1 for graphics; the console on the screen),
    having first switched to console activate where given."""
    script = (f'import fcntl, os, struct\n'
              f'fd = os.open("{TERMINAL}", os.O_RDONLY | os.O_NOCTTY)\n'
              f'if {activate!r}: fcntl.ioctl(fd, 0x5606, {activate!r}); fcntl.ioctl(fd, 0x5607, {activate!r})\n'
              f'print(struct.unpack("i", fcntl.ioctl(fd, 0x4B3B, bytes(4)))[0], '
              f'struct.unpack("HHH", fcntl.ioctl(fd, 0x5603, bytes(6)))[0])\n')
    mode, active = python(script).split()
    return int(mode), int(active)


def python(script):
    """What a Python script run in the guest prints."""
    answer = guest.request('run', argv=['python3', '-c', script], env=guest.env, timeout=30)
    if answer['code'] != 0:
        raise AssertionError(f'{script} exited with {answer["code"]}: {answer["out"]}')
    return answer['out']


@contextlib.contextmanager
def console_reader():
    """The text console's terminal kept open by another program that reads it a byte at a time,
    none waiting yet; gives a function that says how many bytes wait there."""
    script = (f'import os, termios, time\n'
              f'fd = os.open("{TERMINAL}", os.O_RDWR | os.O_NOCTTY)\n'
              f'attributes = termios.tcgetattr(fd)\n'
              f'attributes[3] &= ~(termios.ICANON | termios.ECHO)\n'
              f'termios.tcsetattr(fd, termios.TCSANOW, attributes)\n'
              f'termios.tcflush(fd, termios.TCIFLUSH)\n'
              f'print("ready", flush=True)\n'
              f'time.sleep(3600)\n')
    ready = '/tmp/console-reader'
    run(f'rm -f {ready}')
    reader = guest.start_process(['python3', '-c', script], stdout=ready)
    try:
        if not wait_for(lambda: guest.read(ready) == 'ready\n', 30):
            raise AssertionError('the console\'s reader did not start')
        yield lambda: int(python(f'import fcntl, os, struct, termios\n'
                                 f'fd = os.open("{TERMINAL}", os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)\n'
                                 f'print(struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, bytes(4)))[0])\n'))
    finally:
        reader.terminate()  # the console's last reader: its settings go back to the defaults


def plug(output, connected):
    """Plugs or unplugs a virtio-gpu output as a VNC client's window of its size would. QEMU passes
    a size on only where it differs from the last one asked for, so the output's own size goes
    first. The guest's driver sends a hotplug event and leaves the connector to be probed by the
    card's master, or with none by the kernel's console: plugged in, that is waited for."""
    sizes = [SIZES[output]] + ([] if connected else [(0, 0)])
    for width, height in sizes:
        status = rfb.set_desktop_layout(guest.vnc_socket, [(0, 0, width, height)], answered=True)
        if status != 4:
            raise AssertionError(f'QEMU\'s VNC server did not pass {width}x{height} on to {output}: status {status}')
    if connected and not wait_for(
            lambda: run(f'cat {cards[output].replace("/dev/dri", "/sys/class/drm")}-*/status').strip() == 'connected',
            30):
        raise AssertionError(f'{output} is not connected again')


def ppm_size(ppm):
    """A PPM's width and height."""
    with open(ppm, 'rb') as image:
        fields = image.read(64).split()
    return int(fields[1]), int(fields[2])


if __name__ == '__main__':
    unittest.main()
