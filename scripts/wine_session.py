"""A private X display with a window manager and a fresh Wine prefix, for running the
program's builds where there is no Windows: the x86-64 one under wine64, the 32-bit one under
32-bit Wine (wine32, where this kernel runs 32-bit programs) in the same 64-bit prefix.

    with WineSession(1024, 768) as session:
        program = session.start(exe)
        session.screenshot('shot.ppm')
        session.key('a')
        program.wait(2)

Every process the session starts is ended by its id when the session ends.
"""
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time

WINE = '/usr/lib/wine/wine64'
WINE32 = '/usr/lib/wine/wine'  # wine32's loader
WINESERVER = '/usr/lib/wine/wineserver'
I386 = 0x14C  # the PE header's machine of a 32-bit x86 program


def wine_for(exe):
    """The Wine loader for a Windows program: wine32's for a 32-bit one, wine64 for the rest."""
    with open(exe, 'rb') as image:
        header = image.read(1024)
    pe_header = struct.unpack_from('<I', header, 0x3C)[0]
    machine = struct.unpack_from('<H', header, pe_header + 4)[0]
    return WINE32 if machine == I386 else WINE


class WineSession:
    def __init__(self, width=1024, height=768, window_manager=True, display=None, prefix=None, resizable=False):
        """display: use this X display as it is (no Xvfb, no window manager of our own).
        prefix: a directory for the Wine prefix that outlives the session, built by the first
        session that uses it, so that sessions one after another build it only once; by default
        each session builds a prefix of its own and removes it.
        resizable: an Xtigervnc screen instead of Xvfb's fixed one, so that resize() can change
        the display mode while programs run; it serves no VNC client, not even on loopback."""
        self.width, self.height = width, height
        self.window_manager = window_manager
        self.display = display
        self.shared_prefix = prefix
        self.resizable = resizable
        self.prefix = None
        self._processes = []

    # --- lifetime ------------------------------------------------------------------------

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
        if self.display is None:
            self._start_x_server()
            if self.window_manager:
                self._spawn(['openbox', '--sm-disable'], env=self.env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
                if not wait_for(self._window_manager_running, 10):
                    raise RuntimeError('openbox did not start')
        self.prefix = self.shared_prefix or tempfile.mkdtemp(prefix='tavrel-wine-')
        if os.path.exists(os.path.join(self.prefix, 'system.reg')):
            return
        # The first start of a prefix builds it (some 10 s); do it before anything is timed.
        subprocess.run([WINE, 'wineboot', '--init'], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120, check=True)

    def _start_x_server(self):
        if self.resizable:
            command = ['Xtigervnc', '-geometry', f'{self.width}x{self.height}', '-depth', '24',
                       '-SecurityTypes', 'None', '-localhost', '-rfbport', '-1']
        else:
            command = ['Xvfb', '-screen', '0', f'{self.width}x{self.height}x24']
        read_end, write_end = os.pipe()
        self._spawn([*command, '-displayfd', str(write_end), '-nolisten', 'tcp', '-noreset'],
                    pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError(f'{command[0]} did not start')
        self.display = ':' + number

    def close(self):
        """Ends every process the session started, newest first, and removes the prefix unless it
        is shared."""
        if self.prefix:
            # Waits for the server to go, so that a next session on a shared prefix starts afresh.
            for option in ('-k', '-w'):
                subprocess.run([WINESERVER, option], env=self.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=30)
        for process in reversed(self._processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self._processes.clear()
        if self.prefix and not self.shared_prefix:
            shutil.rmtree(self.prefix, ignore_errors=True)
        self.prefix = None

    # --- programs ------------------------------------------------------------------------

    @property
    def env(self):
        env = dict(os.environ, DISPLAY=self.display, WINEDEBUG='-all',
                   WINEDLLOVERRIDES='mscoree,mshtml=')  # no Mono or Gecko installer
        if self.prefix:
            env['WINEPREFIX'] = self.prefix
        return env

    def start(self, exe, *args, minimized=False, **popen):
        """Starts a Windows program; its Popen's returncode is the program's exit code."""
        wine = wine_for(exe)
        command = [wine, 'start', '/wait', '/min', '/unix', exe, *args] if minimized else [wine, exe, *args]
        return self._spawn(command, env=self.env, **popen)

    def run(self, exe, *args, timeout=60):
        """Runs a Windows console program to its end; returns its standard output."""
        process = self.start(exe, *args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        out, _ = process.communicate(timeout=timeout)
        if process.returncode != 0:
            raise RuntimeError(f'{os.path.basename(exe)} {" ".join(args)} exited with {process.returncode}')
        return out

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
        """The whole screen, in the format the file name says (.ppm, .png)."""
        subprocess.run(['import', '-display', self.display, '-window', 'root', '-depth', '8', path], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30, check=True)

    def resize(self, width, height):
        """Changes the display mode of a resizable session's screen (one of RandR's modes)."""
        self.x('xrandr', '--output', 'VNC-0', '--mode', f'{width}x{height}')
        self.width, self.height = width, height

    def key(self, *keys):
        self.x('xdotool', 'key', *keys)

    def click(self, button):
        self.x('xdotool', 'click', str(button))

    def _window_manager_running(self):
        try:
            return '_NET_SUPPORTING_WM_CHECK(WINDOW)' in self.x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK')
        except subprocess.CalledProcessError:
            return False


def wait_for(condition, seconds, interval=0.1):
    """Polls condition until it holds or the time is up; returns its last value."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)
