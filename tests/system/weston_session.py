"""A Wayland desktop for the tests: weston nested in a private Xvfb screen (its X11 backend and
CPU renderer; SDL fails on weston's headless backend, which has no seat), its output captured
with weston-screenshooter, keys typed through the X screen it runs in."""
import glob
import os
import shutil
import subprocess
import tempfile

from x_session import XSession, wait_for

SOCKET = 'wayland-tavrel'


class WestonSession(XSession):
    def __init__(self, width, height, scale=1):
        """width x height: the output in logical pixels; it has scale times as many device pixels
        across and down."""
        super().__init__(width * scale + 64, height * scale + 64, window_manager=False)
        self.logical = (width, height)
        self.scale = scale
        self.device = (width * scale, height * scale)
        self.runtime = None

    def _start(self):
        super()._start()
        self.runtime = tempfile.mkdtemp(prefix='tavrel-weston-')
        width, height = self.logical
        self._spawn(['weston', '--backend=x11-backend.so', '--use-pixman', '--debug', '--no-config',
                     f'--socket={SOCKET}', f'--width={width}', f'--height={height}', f'--scale={self.scale}'],
                    env=dict(super().env, XDG_RUNTIME_DIR=self.runtime), stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
        if not wait_for(lambda: os.path.exists(os.path.join(self.runtime, SOCKET)), 20):
            raise RuntimeError('weston did not start')

    def close(self):
        super().close()
        if self.runtime:
            shutil.rmtree(self.runtime, ignore_errors=True)
            self.runtime = None

    @property
    def wayland_env(self):
        """For Wayland clients, the program among them."""
        env = dict(super().env, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=SOCKET, SDL_VIDEODRIVER='wayland')
        env.pop('DISPLAY', None)
        return env

    def screenshot(self, path):
        """weston's output in device pixels, in the format the file name says."""
        with tempfile.TemporaryDirectory() as scratch:
            subprocess.run(['weston-screenshooter'], env=self.wayland_env, cwd=scratch, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30, check=True)
            shots = glob.glob(os.path.join(scratch, '*.png'))
            if len(shots) != 1:
                raise RuntimeError(f'weston-screenshooter made {shots}')
            subprocess.run(['convert', shots[0], '-alpha', 'off', '-depth', '8', path], check=True, timeout=60)
