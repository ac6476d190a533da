"""A KDE Wayland desktop for the tests: kwin_wayland nested in a private Xvfb screen, software
composited, at any scale, fractional ones included, with XWayland. Its output sits at the top
left of the X screen, so the X screen cut to the output's size in device pixels is its picture;
keys go to the window under the pointer, so the pointer is moved onto the output before each
key."""
import os
import re
import shutil
import subprocess
import tempfile

from wayland_session import SOCKET, NestedWaylandSession
from x_session import wait_for

KWIN = '/usr/bin/kwin_wayland'


class KWinSession(NestedWaylandSession):
    def __init__(self, width, height, scale):
        """width x height: the output in logical pixels; in device pixels it is each times scale,
        rounded half up as kwin does (Python's round takes 1366.5 to 1366)."""
        super().__init__((width, height), scale, (int(width * scale + 0.5), int(height * scale + 0.5)))

    def _start_compositor(self):
        # kwin writes its settings in HOME. The package gives kwin_wayland a file capability,
        # which a container may not grant: a copy has none.
        home = os.path.join(self.folder, 'home')
        os.mkdir(home)
        kwin = os.path.join(self.folder, 'kwin_wayland')
        shutil.copyfile(KWIN, kwin)
        os.chmod(kwin, 0o755)
        width, height = self.logical
        process = self._spawn([kwin, '--x11-display', self.display, '--width', str(width), '--height', str(height),
                               '--scale', str(self.scale), '--socket', SOCKET, '--no-lockscreen',
                               '--no-global-shortcuts', '--no-kactivities', '--xwayland'],
                              env=dict(self.env, HOME=home, XDG_RUNTIME_DIR=self.runtime, KWIN_COMPOSE='Q'),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: self.output_size() is not None, 30, interval=0.2):
            raise RuntimeError('kwin_wayland did not start')
        if self.output_size() != self.device:
            raise RuntimeError(f'kwin_wayland made an output of {self.output_size()}, not {self.device}')
        return process

    def output_size(self):
        """The output's size in device pixels as wayland-info tells it, once kwin has one."""
        if not os.path.exists(os.path.join(self.runtime, SOCKET)):
            return None
        info = subprocess.run(['wayland-info'], env=self.wayland_env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True, timeout=30).stdout
        mode = re.search(r'width: (\d+) px, height: (\d+) px', info)
        return (int(mode[1]), int(mode[2])) if mode else None

    def screenshot(self, path):
        """kwin's output in device pixels, in the format the file name says."""
        width, height = self.device
        with tempfile.TemporaryDirectory() as scratch:
            whole = os.path.join(scratch, 'screen.ppm')
            super().screenshot(whole)
            subprocess.run(['convert', whole, '-crop', f'{width}x{height}+0+0', '+repage', '-depth', '8', path],
                           check=True, timeout=60)

    def key(self, *keys):
        self.x('xdotool', 'mousemove', '10', '10')
        super().key(*keys)
