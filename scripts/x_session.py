"""A private X display, with a window manager unless asked otherwise, for running programs where
there is no screen of our own.

    with XSession(1024, 768) as session:
        program = session.start([command, ...])
        session.screenshot('shot.ppm')
        session.key('a')
        program.wait(2)

Every process the session starts is ended by its id when the session ends.
"""
import fcntl
import os
import socket
import subprocess

from session import Session, end_process, wait_for  # noqa: F401  (wait_for is re-exported)

# Sessions that choose their display number themselves take turns: a number is theirs once the
# server holding it has written its lock file.
CHOOSING_LOCK = '/tmp/tavrel-x-display-choice.lock'


class XSession(Session):
    def __init__(self, width=1024, height=768, window_manager=True, display=None, resizable=False, heads=1):
        """display: use this X display as it is (no X server, no window manager of our own).
        resizable: an Xtigervnc screen instead of Xvfb's fixed one, so that resize() can change
        the display mode while programs run; it serves no VNC client over TCP, not even on
        loopback (rfb_socket: a Unix socket where it serves one, for the tests that ask it for a
        new desktop layout).
        heads: displays of width x height side by side, left to right, the first at the origin:
        the Xinerama heads of one Xephyr screen without RandR, nested in a private Xvfb (where
        RandR is on, as in Xvfb, Wine takes its monitors from RandR, which gives Xvfb's screen
        one monitor). width and height stay the first head's, which screenshot() shows."""
        self.width, self.height = width, height
        self.window_manager = window_manager
        self.display = display
        self.resizable = resizable
        self.heads = heads
        self.rfb_socket = None
        self._processes = []

    # --- lifetime ------------------------------------------------------------------------

    def _start(self):
        if self.display is None:
            self._start_x_server()
            if self.window_manager:
                self._spawn(['openbox', '--sm-disable'], env=self.env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
                if not wait_for(self._window_manager_running, 10):
                    raise RuntimeError('openbox did not start')

    def _start_x_server(self):
        if self.heads > 1:
            outer = self._spawn_x_server(['Xvfb', '-screen', '0', f'{self.heads * self.width}x{self.height}x24'])
            screens = [word for _ in range(self.heads) for word in ('-screen', f'{self.width}x{self.height}')]
            self.display = ':' + self._spawn_x_server(['Xephyr', *screens, '+xinerama', '-extension', 'RANDR'],
                                                      env=dict(os.environ, DISPLAY=f':{outer}'))
            return
        if not self.resizable:
            self.display = ':' + self._spawn_x_server(['Xvfb', '-screen', '0', f'{self.width}x{self.height}x24'])
            return
        self.rfb_socket = f'/tmp/tavrel-rfb-{os.getpid()}-{id(self)}'
        options = ['-geometry', f'{self.width}x{self.height}', '-depth', '24', '-SecurityTypes', 'None', '-localhost',
                   '-rfbport', '-1', '-rfbunixpath', self.rfb_socket, '-AcceptSetDesktopSize', '-nolisten', 'tcp',
                   '-noreset']
        # Xtigervnc's own choice of number can fall on one that an Xvfb already serves, whose
        # clients would then reach that server instead; given a number, it takes the number's lock
        # file or fails.
        with open(CHOOSING_LOCK, 'w') as choosing:
            fcntl.flock(choosing, fcntl.LOCK_EX)
            number = free_display_number()
            server = self._spawn(['Xtigervnc', f':{number}', *options], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
            if not wait_for(lambda: server.poll() is not None or serves(number, server.pid), 20):
                raise RuntimeError('Xtigervnc did not start')
        if server.poll() is not None:
            raise RuntimeError(f'Xtigervnc could not take display :{number}')
        self.display = f':{number}'

    def _spawn_x_server(self, command, attempts=3, env=None):
        """Starts an X server and waits until it serves; returns its display number. A server can
        say it serves a number that another one holds, and take no clients: then another try."""
        for _ in range(attempts):
            read_end, write_end = os.pipe()
            server = self._spawn([*command, '-displayfd', str(write_end), '-nolisten', 'tcp', '-noreset'],
                                 pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
            os.close(write_end)
            with os.fdopen(read_end) as pipe:
                number = pipe.readline().strip()
            if not number:
                raise RuntimeError(f'{command[0]} did not start')
            if subprocess.run(['xdpyinfo', '-display', f':{number}'], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=30).returncode == 0:
                return number
            end_process(server)
        raise RuntimeError(f'{command[0]} took no clients on {attempts} displays')

    def close(self):
        """Ends every process the session started, newest first."""
        for process in reversed(self._processes):
            end_process(process)
        self._processes.clear()
        if self.rfb_socket and os.path.exists(self.rfb_socket):
            os.remove(self.rfb_socket)

    # --- programs ------------------------------------------------------------------------

    @property
    def env(self):
        return dict(os.environ, DISPLAY=self.display)

    def start(self, command, **popen):
        """Starts a program on the display; ended with the session if still running."""
        popen.setdefault('env', self.env)
        return self._spawn(command, **popen)

    def _spawn(self, command, **popen):
        process = subprocess.Popen(command, **popen)
        self._processes.append(process)
        return process

    # --- the X display -------------------------------------------------------------------

    def x(self, *command, timeout=30):
        """Runs an X client on the session's display; returns its output."""
        return subprocess.run(command, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=timeout, check=True, text=True).stdout

    def screenshot(self, path):
        """The whole screen, or with several heads the first one, in the format the file name says
        (.ppm, .png)."""
        crop = ['-crop', f'{self.width}x{self.height}+0+0', '+repage'] if self.heads > 1 else []
        subprocess.run(['import', '-display', self.display, '-window', 'root', '-depth', '8', *crop, path],
                       env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30, check=True)

    def resize(self, width, height):
        """Changes the display mode of a resizable session's screen (one of RandR's modes)."""
        self.x('xrandr', '--output', 'VNC-0', '--mode', f'{width}x{height}')
        self.width, self.height = width, height

    def key(self, *keys):
        self.x('xdotool', 'key', *keys)

    def key_down(self, key):
        self.x('xdotool', 'keydown', key)

    def key_up(self, key):
        self.x('xdotool', 'keyup', key)

    def click(self, button):
        self.x('xdotool', 'click', str(button))

    def _window_manager_running(self):
        try:
            return '_NET_SUPPORTING_WM_CHECK(WINDOW)' in self.x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK')
        except subprocess.CalledProcessError:
            return False


def x_display_works():
    """Whether there is a current X display ($DISPLAY) that takes clients."""
    if not os.environ.get('DISPLAY'):
        return False
    return subprocess.run(['xdpyinfo'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def free_display_number():
    """A display number that no X server holds: no lock file, no socket file, and no socket in the
    abstract namespace, where an X server started with -displayfd leaves only its socket."""
    for number in range(100, 1000):
        if os.path.exists(f'/tmp/.X{number}-lock') or os.path.exists(f'/tmp/.X11-unix/X{number}'):
            continue
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
            try:
                probe.bind(f'\0/tmp/.X11-unix/X{number}')
            except OSError:
                continue
        return number
    raise RuntimeError('no free X display number')


def serves(number, pid):
    """Whether the X server of that process holds the display number and takes connections."""
    try:
        with open(f'/tmp/.X{number}-lock') as lock:
            if int(lock.read().strip()) != pid:
                return False
    except (OSError, ValueError):
        return False
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
        try:
            probe.connect(f'\0/tmp/.X11-unix/X{number}')
        except OSError:
            return False
    return True
