"""What the tests' Wayland desktops share: a compositor nested in a private Xvfb screen, with its
socket in a runtime folder of its own and XWayland beside it, and the environment its clients, the
program among them, reach it by: both WAYLAND_DISPLAY and DISPLAY, as a real session sets them."""
import glob
import os
import re
import shutil
import tempfile

from common import SOURCE  # noqa: F401  (puts scripts/ on the path)
from x_session import XSession, wait_for

SOCKET = 'wayland-tavrel'
XWAYLAND_SECONDS = 30


class NestedWaylandSession(XSession):
    def __init__(self, logical, scale, device):
        """logical: the output's size in logical pixels; device: in device pixels, what the
        screenshots show."""
        super().__init__(device[0] + 64, device[1] + 64, window_manager=False)
        self.logical, self.scale, self.device = logical, scale, device
        self.folder = None
        self.xwayland = None  # XWayland's X display

    def _start(self):
        super()._start()
        self.folder = tempfile.mkdtemp(prefix='tavrel-wayland-')
        os.mkdir(self.runtime, 0o700)
        compositor = self._start_compositor()
        if not wait_for(lambda: self._xwayland_display(compositor.pid), XWAYLAND_SECONDS):
            raise RuntimeError(f'{compositor.args[0]} gave XWayland no display')
        self.xwayland = self._xwayland_display(compositor.pid)

    def _start_compositor(self):
        """Starts the compositor, with XWayland; returns its process."""
        raise NotImplementedError

    @staticmethod
    def _xwayland_display(pid):
        """The X display whose lock file holds the compositor's process id, once its socket is
        there: weston and kwin take the first free number for XWayland and lock it so."""
        for lock in glob.glob('/tmp/.X*-lock'):
            try:
                with open(lock) as file:
                    holder = int(file.read().strip())
            except (OSError, ValueError):  # gone meanwhile, or being written
                continue
            number = re.fullmatch(r'/tmp/\.X(\d+)-lock', lock)[1]
            if holder == pid and os.path.exists(f'/tmp/.X11-unix/X{number}'):
                return f':{number}'
        return None

    @property
    def runtime(self):
        """The compositor's XDG_RUNTIME_DIR, where its socket is."""
        return os.path.join(self.folder, 'runtime') if self.folder else None

    def close(self):
        super().close()
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    @property
    def wayland_env(self):
        """For the session's clients, the program among them: both displays (XWayland's once it
        has one), nothing else named."""
        env = dict(super().env, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=SOCKET)
        env.pop('SDL_VIDEODRIVER', None)
        if self.xwayland:
            env['DISPLAY'] = self.xwayland
        else:
            env.pop('DISPLAY')
        return env
