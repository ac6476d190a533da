"""What the tests' Wayland desktops share: a compositor nested in a private Xvfb screen, with its
socket in a runtime folder of its own, and the environment its clients, the program among them,
reach it by."""
import os
import shutil
import tempfile

from common import SOURCE  # noqa: F401  (puts scripts/ on the path)
from x_session import XSession

SOCKET = 'wayland-tavrel'


class NestedWaylandSession(XSession):
    def __init__(self, logical, scale, device):
        """logical: the output's size in logical pixels; device: in device pixels, what the
        screenshots show."""
        super().__init__(device[0] + 64, device[1] + 64, window_manager=False)
        self.logical, self.scale, self.device = logical, scale, device
        self.folder = None

    def _start(self):
        super()._start()
        self.folder = tempfile.mkdtemp(prefix='tavrel-wayland-')
        os.mkdir(self.runtime, 0o700)
        self._start_compositor()

    def _start_compositor(self):
        raise NotImplementedError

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
        """For Wayland clients, the program among them."""
        env = dict(super().env, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=SOCKET, SDL_VIDEODRIVER='wayland')
        env.pop('DISPLAY', None)
        return env
