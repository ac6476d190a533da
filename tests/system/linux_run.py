"""The Linux program in an XSession, watched from outside as a person would: the screen through
screenshots, the cursor through XFixes, the window through xprop."""
import contextlib
import ctypes
import os
import signal
import subprocess
import sys
import time

import png_file
from common import SOURCE, check_pattern, keep
from pattern_run import PatternTestCase
from screen_text import read_ppm
from session import end_process
from x_session import XSession, wait_for  # noqa: F401  (re-exported for the tests)

sys.path.insert(0, os.path.join(SOURCE, 'res'))
import make_icon  # noqa: E402  (draws the icon the program carries)

LINUX_DIR = os.environ.get('TAVREL_LINUX_DIR') or os.path.join(SOURCE, 'build', 'linux')
PROGRAM = os.path.join(LINUX_DIR, 'linux', 'tavrel')  # the release build, as it ships
CLOSE_SECONDS = 2  # a close path ends the process within this
SETTLE_SECONDS = 0.5  # for an input that must change nothing to have had its chance to
REPEATED_SECONDS = 1.5  # a held key has been repeated by then (X servers start after 660 ms)
TITLE = 'Tavrel Pattern'
# With no display named the program goes to the console, and the machines that test it have no DRM
# device (test_linux_console runs it on one, in a guest).
NO_CONSOLE = 'tavrel: cannot open a display: no graphics card in /dev/dri (no driver with kernel mode setting)\n'


class _CursorImage(ctypes.Structure):
    _fields_ = [('x', ctypes.c_short), ('y', ctypes.c_short), ('width', ctypes.c_ushort),
                ('height', ctypes.c_ushort), ('xhot', ctypes.c_ushort), ('yhot', ctypes.c_ushort),
                ('cursor_serial', ctypes.c_ulong), ('pixels', ctypes.POINTER(ctypes.c_ulong)),
                ('atom', ctypes.c_ulong), ('name', ctypes.c_char_p)]


def cursor_visible(display):
    """Whether the X server's current cursor image has a pixel that is not fully transparent."""
    x11 = ctypes.CDLL('libX11.so.6')
    xfixes = ctypes.CDLL('libXfixes.so.3')
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(_CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    handle = x11.XOpenDisplay(display.encode())
    if not handle:
        raise RuntimeError(f'cannot open {display}')
    try:
        image = xfixes.XFixesGetCursorImage(handle)
        if not image:
            raise RuntimeError('XFixesGetCursorImage failed')
        cursor = image.contents
        visible = any(cursor.pixels[i] & 0xFF000000 for i in range(cursor.width * cursor.height))
        x11.XFree(image)
        return visible
    finally:
        x11.XCloseDisplay(handle)


def program_env(session, **changes):
    """The session's environment for the program; a change to None removes the variable."""
    env = dict(session.env)
    for name, value in changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def pattern_windows(session):
    """The X window ids of the pattern windows on the session's screen."""
    return session.x('xdotool', 'search', '--name', f'^{TITLE}$').split()


def pattern_window(session):
    """The X window id of the pattern window."""
    return pattern_windows(session)[0]


def window_property(session, name):
    """xprop's report of a property of the pattern window."""
    return session.x('xprop', '-id', pattern_window(session), name)


def window_visual_class(session):
    """TrueColor, DirectColor, ...: a DirectColor window's colours go through a colour map, which
    a capture of the root window's pixels does not show."""
    info = session.x('xwininfo', '-id', pattern_window(session))
    return next(line.split(':', 1)[1].strip() for line in info.splitlines() if 'Visual Class:' in line)


def window_icon(session):
    """The pattern window's _NET_WM_ICON as numbers: width, height, then 0xAARRGGBB pixels."""
    values = session.x('xprop', '-id', pattern_window(session), '-notype', '32c', '_NET_WM_ICON').split('=', 1)[-1]
    return [int(value) for value in values.replace(',', ' ').split() if value.isdigit()]


def expected_icon(size=48):
    """The icon as res/make_icon.py draws it, in the layout of _NET_WM_ICON."""
    pixels = [0xFF000000 | r << 16 | g << 8 | b
              for row in make_icon.draw(size) for r, g, b in (make_icon.PALETTE[i] for i in row)]
    return [size, size, *pixels]


def default_signals():
    """A shell starts a program in the foreground with the signals that end it at their defaults,
    whatever the test's own parent left them at (a background job's SIGINT is ignored, and the
    program keeps it so)."""
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.SIG_DFL)


class LinuxPatternTestCase(PatternTestCase):
    """Runs the Linux program in self.session and checks it from outside; failing screens are kept."""

    command = [PROGRAM]  # how the program is started: another build's under an emulator

    def start(self, *args, session=None, env=None):
        session = session or self.session
        return session.start([*self.command, *args], env=env or session.env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, preexec_fn=default_signals)

    @contextlib.contextmanager
    def running_pattern(self, *args, env=None, wait=20):
        """Starts the program and waits until its pattern covers the screen exactly, with the
        cursor hidden; gives its process, and ends it on leaving if a failure left it running."""
        program = self.start(*args, env=env)
        try:
            wait_for(lambda: program.poll() is not None or self.screen_exact('shown'), wait, interval=0.3)
            if program.poll() is not None:
                out, err = program.communicate()
                self.fail(f'the program ended with {program.returncode} before showing: {out}{err}')
            self.assert_screen_exact('shown')
            if getattr(self.session, 'display', None):  # an X screen's cursor (mutter's seat has no pointer)
                self.assertFalse(cursor_visible(self.session.display), 'the cursor shows over the pattern')
            yield program
        finally:
            end_program(program)

    def assert_held_key_waits_for_a_new_press(self, env=None):
        """Return, held down since before the program started, ends nothing while it repeats or
        when it is released; pressed again, it ends the pattern."""
        with holding(self.session, 'Return'), self.running_pattern(env=env) as program:
            self.assertFalse(ends_within(program, REPEATED_SECONDS), 'the held key ended it')
            self.session.key_up('Return')
            self.assertFalse(ends_within(program, SETTLE_SECONDS), 'its release ended it')
            self.assert_screen_exact('after-release')
            self.assert_closes(program, self.session.key, 'Return')

    def assert_exact_on_wayland(self, session):
        """The pattern covers the Wayland session's output exactly in device pixels, its text says
        their size, and a key ends it, started as the session starts its programs (XWayland's
        DISPLAY set too) and a Wayland client: no window of XWayland's, where at scale 1 its
        picture would be exact too. The PNG export without --size takes that size and equals the
        screen."""
        self.session = session
        session.width, session.height = session.device  # what the screenshots show
        with self.running_pattern(env=session.wayland_env) as program:
            shot = self.screenshot('texts')
            self.assert_reads(shot, {'value': '{}x{}'.format(*session.device)})
            windows = session.start(['xwininfo', '-root', '-tree'], env=session.wayland_env, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True)
            tree, err = windows.communicate(timeout=30)
            self.assertEqual(windows.returncode, 0, f'xwininfo on XWayland: {err}')
            self.assertFalse(f'"{TITLE}"' in tree, 'the pattern is a window of XWayland')
            self.assert_closes(program, session.key, 'a')
        # on standard output: the session may run its programs where this process's files are not
        export = session.start([PROGRAM, '--png', '-'], env=session.wayland_env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        image, err = export.communicate(timeout=60)
        self.assertEqual((export.returncode, err), (0, b''))
        png = os.path.join(self.scratch.name, 'display.png')
        with open(png, 'wb') as file:
            file.write(image)
        self.assertEqual(png_file.size(png), session.device)
        self.assertTrue(read_ppm(png_file.to_ppm(png, png + '.ppm')) == read_ppm(shot),
                        'the exported image is not the screen')

    def screen_exact(self, what):
        shot = self.screenshot(what)
        return check_pattern(shot)[0]

    def assert_closes(self, program, action, *args):
        """action(*args) ends the program within CLOSE_SECONDS with exit code 0 and nothing said."""
        action(*args)
        try:
            out, err = program.communicate(timeout=CLOSE_SECONDS)
        except subprocess.TimeoutExpired:
            self.fail(f'still running {CLOSE_SECONDS} s after the input')
        self.assertEqual((program.returncode, out, err), (0, '', ''))

    def assert_keeps_running(self, program, action, *args):
        """action(*args) leaves the program running and the screen byte for byte as it was."""
        before = self.screenshot('before')
        action(*args)
        time.sleep(SETTLE_SECONDS)
        self.assertIsNone(program.poll(), 'the program ended')
        self.assert_screen_same(before, 'after')

    def assert_reads(self, shot, expected):
        """The texts read back by OCR, {box name: text}, are the expected ones."""
        from screen_text import read_texts
        read = read_texts(shot, list(expected))
        if read != expected:
            self.fail(f'read {read}\nkept: {keep(shot, os.path.basename(shot))}')


def ends_within(program, seconds):
    return wait_for(lambda: program.poll() is not None, seconds)


@contextlib.contextmanager
def holding(session, key):
    """The key is down on the session's keyboard until the block ends."""
    session.key_down(key)
    try:
        yield
    finally:
        session.key_up(key)


def end_program(program):
    end_process(program)
    program.communicate()
