"""The Linux program on one screen with openbox, started again for each case: what ends it and
what does not; the keys kept for other uses and a key held down from before it showed, also with
no window manager; a second start on the same display, however DISPLAY names it, and on another;
no XDG_RUNTIME_DIR; and a lock name taken, or a lock flooded with connections, by another user."""
import contextlib
import os
import signal
import socket
import subprocess
import time
import unittest

from linux_run import (CLOSE_SECONDS, SETTLE_SECONDS, LinuxPatternTestCase, XSession, end_program, ends_within,
                       holding, pattern_window, program_env)

WIDTH, HEIGHT = 800, 600

session = None


def setUpModule():
    global session
    session = XSession(WIDTH, HEIGHT).__enter__()


def tearDownModule():
    session.close()


def xdotool(*args):
    return lambda program: session.x('xdotool', *args)


def send(number):
    return lambda program: program.send_signal(number)


CLOSING_INPUTS = [
    ('letter key', xdotool('key', 'a')),
    ('Space', xdotool('key', 'space')),
    ('Escape', xdotool('key', 'Escape')),
    ('left click', xdotool('click', '1')),
    ('right click', xdotool('click', '3')),
    ('window manager close', xdotool('key', 'alt+F4')),  # openbox's binding: WM_DELETE_WINDOW
    ('SIGTERM', send(signal.SIGTERM)),
    ('SIGINT', send(signal.SIGINT)),
]

KEEPING_INPUTS = [
    ('middle click', xdotool('click', '2')),
    ('wheel', xdotool('click', '4', 'click', '5', 'click', '6', 'click', '7')),  # up, down, left, right
    ('mouse movement', xdotool('mousemove', '100', '100', 'mousemove', '700', '500')),
]


# The keys of linux/kept_keys.h, as xdotool names them; AltGr also as the key of its own that some
# keymaps give it (Mode_switch, SDL's MODE). openbox takes Print for itself, so these go to a
# screen without it.
KEPT_KEYS = ['Shift_L', 'Shift_R', 'Control_L', 'Control_R', 'Alt_L', 'Alt_R', 'Super_L', 'Super_R',
             'Mode_switch', 'Print']

NOBODY = 65534


def lock_name(display, index=0):
    """The abstract socket name a pattern on the session's display holds, as the program makes it."""
    return f'tavrel-pattern uid={os.getuid()} display={index} server=x11 {display}'


class InputTest(LinuxPatternTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session = session

    def test_inputs_that_close(self):
        for name, action in CLOSING_INPUTS:
            with self.case(name), self.running_pattern() as program:
                self.assert_closes(program, action, program)

    def test_inputs_that_do_not_close(self):
        for name, action in KEEPING_INPUTS:
            with self.case(name), self.running_pattern() as program:
                self.assert_keeps_running(program, action, program)
                self.assert_closes(program, session.click, 1)


class KeyTest(LinuxPatternTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.bare = XSession(WIDTH, HEIGHT, window_manager=False).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.bare.close()
        super().tearDownClass()

    def test_kept_keys_do_not_close(self):
        self.session = self.bare
        with self.running_pattern() as program:
            before = self.screenshot('before')
            for key in KEPT_KEYS:
                self.bare.key(key)
                self.assertFalse(ends_within(program, SETTLE_SECONDS), f'{key} ended it')
            self.assert_screen_same(before, 'after')
            self.assert_closes(program, self.bare.key, 'a')

    def test_a_key_held_from_before_closes_only_when_pressed_again(self):
        for name, screen in (('openbox', session), ('no window manager', self.bare)):
            self.session = screen
            with self.case(f'{name} released'):
                self.assert_held_key_waits_for_a_new_press()
            with self.case(f'{name} another key'), holding(screen, 'Return'), self.running_pattern() as program:
                self.assert_closes(program, screen.key, 'a')

    def test_a_key_pressed_as_the_focus_comes_back_closes(self):
        """A key pressed once the focus is back on the window ends it, however late the program
        reads that the focus came (here it is stopped meanwhile), as when another pattern on the
        next monitor is closed and a key pressed at once for this one."""
        self.session = self.bare
        root = self.bare.x('xdotool', 'search', '--maxdepth', '0', '--name', '').split()[0]
        with self.running_pattern() as program:
            window = pattern_window(self.bare)
            self.bare.x('xdotool', 'windowfocus', '--sync', root)
            program.send_signal(signal.SIGSTOP)
            try:
                self.bare.x('xdotool', 'windowfocus', '--sync', window)
                with holding(self.bare, 'a'):
                    program.send_signal(signal.SIGCONT)
                    ended = ends_within(program, CLOSE_SECONDS)
            finally:
                program.send_signal(signal.SIGCONT)  # also where a failure came first
            self.assertTrue(ended, 'the key pressed after the focus came was taken for one held from before')
            out, err = program.communicate()
            self.assertEqual((program.returncode, out, err), (0, '', ''))


class InstanceTest(LinuxPatternTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session = session

    def test_second_start_on_the_same_display_changes_nothing(self):
        with self.running_pattern() as first:
            before = self.screenshot('before')
            # The same server however DISPLAY names it.
            for display in (session.display, session.display + '.0', 'unix' + session.display):
                with self.subTest(display=display):
                    self.assert_second_start_exits(program_env(session, DISPLAY=display))
            self.assert_screen_same(before, 'after-second-start')
            self.assertIsNone(first.poll())
            self.assert_closes(first, session.key, 'a')

    def test_a_flood_of_connections_to_the_lock_does_not_let_a_second_pattern_show(self):
        # Another user connects again and again, as fast as it can, to fill the holder's queue.
        name = '\0' + lock_name(session.display)

        def flood(ready):
            ready()
            while True:
                with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
                    connection.setblocking(False)
                    try:
                        connection.connect(name)
                    except BlockingIOError:
                        pass

        with self.running_pattern() as first, another_user(flood):
            time.sleep(1)  # long enough to fill a queue that nobody empties
            self.assert_second_start_exits(session.env)
            self.assertIsNone(first.poll())
            self.assert_closes(first, session.key, 'a')

    def assert_second_start_exits(self, env):
        second = self.start(env=env)
        try:
            out, err = second.communicate(timeout=5)
        except subprocess.TimeoutExpired:
            end_program(second)
            self.fail('the second start is still running after 5 s')
        self.assertEqual((second.returncode, out, err), (0, '', ''))

    def test_second_start_on_another_display_shows(self):
        with self.running_pattern() as first, XSession(640, 480) as other:
            self.session = other
            with self.running_pattern(env=other.env) as second:
                self.assert_closes(second, other.key, 'a')
            self.session = session
            self.assertIsNone(first.poll())
            self.assert_screen_exact('first-still-shown')
            self.assert_closes(first, session.key, 'a')

    def test_without_a_runtime_directory(self):
        env = program_env(session, XDG_RUNTIME_DIR=None)
        with self.running_pattern(env=env) as first:
            second = self.start(env=env)
            second.communicate(timeout=5)
            self.assertEqual(second.returncode, 0)
            self.assertIsNone(first.poll(), 'the first pattern ended')
            self.assert_closes(first, session.key, 'a')

    @unittest.skipUnless(os.getuid() == 0, 'needs root to hold the name as another user')
    def test_a_lock_name_held_by_another_user_does_not_silence_it(self):
        # Another user binds the name this user's pattern would take, and lets its queue fill.
        name = '\0' + lock_name(session.display)

        def squat(ready):
            holder = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            holder.bind(name)
            holder.listen(0)
            waiting = []
            while True:
                waiting.append(socket.socket(socket.AF_UNIX, socket.SOCK_STREAM))
                waiting[-1].setblocking(False)
                try:
                    waiting[-1].connect(name)
                except BlockingIOError:
                    break
            ready()
            time.sleep(60)  # holding them

        with another_user(squat), self.running_pattern() as program:
            self.assert_closes(program, session.key, 'a')

    def test_the_lock_name_is_the_one_the_tests_take(self):
        # The test above is only as good as the name it takes: a pattern holds exactly that one.
        with self.running_pattern() as program:
            probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            with self.assertRaises(OSError):
                probe.bind('\0' + lock_name(session.display))
            probe.close()
            self.assert_closes(program, session.key, 'a')


@contextlib.contextmanager
def another_user(work):
    """Runs work(ready) in a child process as nobody (as this user where the tests do not run as
    root); the block starts once work has called ready(), and the child is killed when it ends.
    Work that holds something keeps it until then."""
    read_end, write_end = os.pipe()
    child = os.fork()
    if child == 0:
        try:
            os.close(read_end)
            if os.getuid() == 0:
                os.setgid(NOBODY)
                os.setuid(NOBODY)
            work(lambda: os.write(write_end, b'ready\n'))
        finally:
            os._exit(0)
    os.close(write_end)
    try:
        with os.fdopen(read_end) as lines:
            if lines.readline() != 'ready\n':
                raise RuntimeError('the other user did not get ready')
        yield
    finally:
        os.kill(child, signal.SIGKILL)
        os.waitpid(child, 0)


if __name__ == '__main__':
    unittest.main()
