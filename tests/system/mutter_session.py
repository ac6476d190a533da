"""GNOME's desktop for the tests, as Debian's default desktop runs it: mutter 43 headless on a
virtual monitor, with XWayland beside it, a session bus, PipeWire and WirePlumber of its own; a
fractional scale with mutter's scale-monitor-framebuffer, as GNOME's settings turn it on. Its
frames come through mutter's ScreenCast and keys go through its RemoteDesktop virtual keyboard
(mutter_remote.py).

mutter gives XWayland the displays :0 and :1 and can be told no other number, so the session has a
mount namespace with a /tmp of its own and a network namespace (where X's abstract sockets are):
every process of the session, the program among them, runs in both, and the session's folder is
at the same path inside and out."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

from common import SOURCE  # noqa: F401  (puts scripts/ on the path)
from session import Session, end_process, wait_for

SOCKET = 'wayland-tavrel'
CONNECTOR = 'Meta-0'  # mutter's name for its first virtual monitor
REMOTE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'mutter_remote.py')
START_SECONDS = 30
# evdev key codes (linux/input-event-codes.h) of the keys the tests type
KEYCODES = {'a': 30, 'Return': 28}


class MutterSession(Session):
    def __init__(self, width, height, scale=1):
        """width x height: the virtual monitor's mode, in device pixels; scale: the one mutter
        offers for that mode nearest to it (1600x1200 offers 1.498 for 1.5)."""
        self.device = (width, height)
        self.width, self.height = self.device  # what the screenshots show
        self.wanted_scale = scale
        self.scale = None  # the one mutter took
        self.folder = None
        self.remote = None
        self._processes = []

    # --- lifetime ------------------------------------------------------------------------

    def _start(self):
        self.folder = tempfile.mkdtemp(prefix='tavrel-mutter-', dir='/tmp')
        os.mkdir(self.runtime, 0o700)
        os.makedirs(os.path.join(self.folder, 'home'))
        os.makedirs(os.path.join(self.folder, 'tmp', '.X11-unix'))
        os.chmod(os.path.join(self.folder, 'tmp', '.X11-unix'), 0o1777)
        if self.wanted_scale != 1:
            self._write_settings({'org/gnome/mutter': {'experimental-features': "['scale-monitor-framebuffer']"}})
        self._holder = self._enter_namespaces()
        bus = os.path.join(self.runtime, 'bus')
        self.start(['dbus-daemon', '--session', f'--address=unix:path={bus}', '--nofork', '--nopidfile'],
                   env=self.service_env)
        if not wait_for(lambda: os.path.exists(bus), START_SECONDS):
            raise RuntimeError('the session bus did not start')
        self.start(['pipewire'], env=self.service_env)
        # WirePlumber, which links the screen cast to its reader, ends where PipeWire is not there yet.
        if not wait_for(lambda: os.path.exists(os.path.join(self.runtime, 'pipewire-0')), START_SECONDS):
            raise RuntimeError('PipeWire did not start')
        self.start(['wireplumber'], env=self.service_env)
        width, height = self.device
        self.start(['mutter', '--headless', '--wayland', '--virtual-monitor', f'{width}x{height}',
                    '--wayland-display', SOCKET], env=dict(self.service_env, GSETTINGS_BACKEND='keyfile'))
        if not wait_for(self._xwayland_ready, START_SECONDS, interval=0.05):
            raise RuntimeError('mutter and XWayland did not start')
        # Outside the namespaces, where the screenshots are written; with this process's home,
        # where GStreamer keeps its registry, which it takes a second or two to make.
        log = os.path.join(self.folder, 'remote.log')
        with open(log, 'w') as errors:
            self.remote = self._spawn([sys.executable, '-B', REMOTE, self.service_env['DBUS_SESSION_BUS_ADDRESS'],
                                       CONNECTOR, str(self.wanted_scale)],
                                      env=dict(os.environ, XDG_RUNTIME_DIR=self.runtime),
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=errors, text=True)
        ready = self.remote.stdout.readline().split()
        if not ready or ready[0] != 'ready':
            with open(log) as errors:
                raise RuntimeError(f'mutter_remote.py did not start: {errors.read()[-2000:]}')
        self.scale = float(ready[1])

    def _write_settings(self, groups):
        """GSettings' keyfile backend, read by mutter where GSETTINGS_BACKEND=keyfile."""
        folder = os.path.join(self.folder, 'home', '.config', 'glib-2.0', 'settings')
        os.makedirs(folder)
        with open(os.path.join(folder, 'keyfile'), 'w') as keyfile:
            for group, keys in groups.items():
                keyfile.write(f'[{group}]\n' + ''.join(f'{key}={value}\n' for key, value in keys.items()))

    def _enter_namespaces(self):
        """A process that holds the namespaces, with the session's /tmp in place: the folder's
        tmp/, holding the folder itself where it was."""
        inner = os.path.join(self.folder, 'tmp', os.path.relpath(self.folder, '/tmp'))
        os.makedirs(inner)
        holder = self._spawn(['unshare', '--mount', '--propagation', 'private', '--net', '--', 'sh', '-c',
                              'mount --bind "$0" "$1" && mount --rbind "$0/tmp" /tmp && echo ready && '
                              'exec sleep infinity', self.folder, inner], stdout=subprocess.PIPE, text=True)
        if holder.stdout.readline().strip() != 'ready':
            raise RuntimeError('cannot make the namespaces of the session')
        return holder

    def _xwayland_ready(self):
        return (os.path.exists(os.path.join(self.folder, 'tmp', '.X11-unix', 'X0'))
                and os.path.exists(os.path.join(self.runtime, SOCKET)) and self.xauthority)

    def close(self):
        """Ends every process the session started, newest first."""
        if self.remote and self.remote.poll() is None:
            self.remote.stdin.close()
        for process in reversed(self._processes):
            end_process(process)
            for pipe in (process.stdin, process.stdout, process.stderr):
                if pipe:
                    pipe.close()
        self._processes.clear()
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    # --- programs ------------------------------------------------------------------------

    @property
    def runtime(self):
        return os.path.join(self.folder, 'runtime')

    @property
    def xauthority(self):
        """The cookie mutter made for XWayland's clients, once it has."""
        found = glob.glob(os.path.join(self.runtime, '.mutter-Xwaylandauth.*'))
        return found[0] if found else None

    @property
    def service_env(self):
        """For the session's own services: its folders and bus, no display."""
        env = {name: value for name, value in os.environ.items()
               if name not in ('DISPLAY', 'WAYLAND_DISPLAY', 'WAYLAND_SOCKET', 'SDL_VIDEODRIVER', 'XAUTHORITY')}
        return dict(env, XDG_RUNTIME_DIR=self.runtime, HOME=os.path.join(self.folder, 'home'),
                    XDG_CONFIG_HOME=os.path.join(self.folder, 'home', '.config'),
                    DBUS_SESSION_BUS_ADDRESS=f'unix:path={self.runtime}/bus')

    @property
    def env(self):
        """A desktop program's, as the session gives it: both displays, nothing else named."""
        return dict(self.service_env, WAYLAND_DISPLAY=SOCKET, DISPLAY=':0', XAUTHORITY=self.xauthority)

    wayland_env = env

    def start(self, command, **popen):
        """Starts a program in the session's namespaces; ended with the session if still running."""
        popen.setdefault('env', self.env)
        # found wherever the program's PATH leads
        return self._spawn([shutil.which('nsenter'), '--target', str(self._holder.pid), '--mount', '--net', '--',
                            *command], **popen)

    def _spawn(self, command, **popen):
        popen.setdefault('stdout', subprocess.DEVNULL)
        popen.setdefault('stderr', subprocess.DEVNULL)
        process = subprocess.Popen(command, **popen)
        self._processes.append(process)
        return process

    def x(self, *command, timeout=30):
        """Runs an X client on XWayland; returns its output."""
        return subprocess.run([shutil.which('nsenter'), '--target', str(self._holder.pid), '--mount', '--net', '--',
                               *command], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=timeout, check=True, text=True).stdout

    # --- the screen and the keyboard -----------------------------------------------------

    def _ask(self, line):
        self.remote.stdin.write(line + '\n')
        self.remote.stdin.flush()
        answer = self.remote.stdout.readline().split()
        if not answer or answer[0] != 'ok':
            raise RuntimeError(f'mutter_remote.py answered {answer} to {line}')
        return answer[1:]

    def screenshot(self, path):
        """The monitor's latest frame, in the format the file name says."""
        if path.endswith('.ppm'):
            self._ask(f'frame {path}')
            return
        with tempfile.TemporaryDirectory() as scratch:
            frame = os.path.join(scratch, 'frame.ppm')
            self._ask(f'frame {frame}')
            subprocess.run(['convert', frame, path], check=True, timeout=60)

    def key_down(self, key):
        self._ask(f'key {KEYCODES[key]} 1')

    def key_up(self, key):
        self._ask(f'key {KEYCODES[key]} 0')

    def key(self, key):
        self.key_down(key)
        self.key_up(key)
