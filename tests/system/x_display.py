"""A private X screen with the openbox window manager, for browsers shown as a person sees them.

    with XDisplay(1366, 768) as x:
        ... start a program with DISPLAY=x.display ...
        x.click(1)
        x.screenshot('screen.ppm')

Every process it starts is ended by its id when it closes.
"""
import os
import subprocess

from common import wait_for


class XDisplay:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.display = None
        self._processes = []

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _start(self):
        read_end, write_end = os.pipe()
        self.spawn(['Xvfb', '-screen', '0', f'{self.width}x{self.height}x24', '-displayfd', str(write_end),
                    '-nolisten', 'tcp', '-noreset'], pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError('Xvfb did not start')
        self.display = ':' + number
        self.spawn(['openbox', '--sm-disable'])
        if not wait_for(self._window_manager_running, 10):
            raise RuntimeError('openbox did not start')

    def close(self):
        for process in reversed(self._processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self._processes.clear()

    @property
    def env(self):
        env = dict(os.environ)
        env.pop('DISPLAY', None)
        if self.display:
            env['DISPLAY'] = self.display
        return env

    def spawn(self, command, **popen):
        """Starts a program on this screen; it is ended when the screen closes, if still running."""
        popen.setdefault('stdout', subprocess.DEVNULL)
        popen.setdefault('stderr', subprocess.DEVNULL)
        process = subprocess.Popen(command, env=popen.pop('env', None) or self.env, **popen)
        self._processes.append(process)
        return process

    def x(self, *command):
        return subprocess.run(command, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=30, check=True, text=True).stdout

    def screenshot(self, path):
        """The whole X screen as its framebuffer holds it, in the format the file name says."""
        self.x('import', '-display', self.display, '-window', 'root', '-depth', '8', path)

    def click(self, button=1, x=None, y=None):
        """A real press and release of a mouse button, in the middle of the screen unless told."""
        x = self.width // 2 if x is None else x
        y = self.height // 2 if y is None else y
        self.x('xdotool', 'mousemove', str(x), str(y), 'click', str(button))

    def key(self, *keys):
        self.x('xdotool', 'key', *keys)

    def _window_manager_running(self):
        try:
            return '_NET_SUPPORTING_WM_CHECK(WINDOW)' in self.x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK')
        except subprocess.CalledProcessError:
            return False
