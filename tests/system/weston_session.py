"""A Wayland desktop for the tests: weston nested in a private Xvfb screen (its X11 backend and
CPU renderer; SDL fails on weston's headless backend, which has no seat), with XWayland (started
by weston on its first X client), its output captured with weston-screenshooter, keys typed
through the X screen it runs in."""
import glob
import os
import subprocess
import tempfile

from wayland_session import SOCKET, NestedWaylandSession
from x_session import wait_for


class WestonSession(NestedWaylandSession):
    def __init__(self, width, height, scale=1, outputs=1):
        """width x height: the output in logical pixels; it has scale times as many device pixels
        across and down. outputs: how many of them, side by side, the first at the left."""
        super().__init__((width, height), scale, (width * scale, height * scale))
        self.outputs = outputs

    def _start_compositor(self):
        width, height = self.logical
        weston = self._spawn(['weston', '--backend=x11-backend.so', '--use-pixman', '--debug', '--no-config',
                              f'--socket={SOCKET}', f'--width={width}', f'--height={height}', f'--scale={self.scale}',
                              f'--output-count={self.outputs}', '--xwayland'],
                             env=dict(self.env, XDG_RUNTIME_DIR=self.runtime), stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        if not wait_for(lambda: os.path.exists(os.path.join(self.runtime, SOCKET)), 20):
            raise RuntimeError('weston did not start')
        return weston

    def screenshot(self, path):
        """weston's outputs side by side in device pixels, in the format the file name says."""
        with tempfile.TemporaryDirectory() as scratch:
            subprocess.run(['weston-screenshooter'], env=self.wayland_env, cwd=scratch, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30, check=True)
            shots = glob.glob(os.path.join(scratch, '*.png'))
            if len(shots) != 1:
                raise RuntimeError(f'weston-screenshooter made {shots}')
            subprocess.run(['convert', shots[0], '-alpha', 'off', '-depth', '8', path], check=True, timeout=60)
