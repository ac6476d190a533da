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
import struct
import subprocess
import tempfile

from x_session import XSession, wait_for  # noqa: F401  (wait_for is re-exported)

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


class WineSession(XSession):
    def __init__(self, width=1024, height=768, window_manager=True, display=None, prefix=None, resizable=False,
                 heads=1):
        """display: use this X display as it is (no Xvfb, no window manager of our own).
        prefix: a directory for the Wine prefix that outlives the session, built by the first
        session that uses it, so that sessions one after another build it only once; by default
        each session builds a prefix of its own and removes it.
        resizable: an Xtigervnc screen instead of Xvfb's fixed one, so that resize() can change
        the display mode while programs run.
        heads: displays side by side, which Wine takes for as many monitors (XSession)."""
        super().__init__(width, height, window_manager, display, resizable, heads)
        self.shared_prefix = prefix
        self.prefix = None

    def _start(self):
        super()._start()
        self.prefix = self.shared_prefix or tempfile.mkdtemp(prefix='tavrel-wine-')
        if os.path.exists(os.path.join(self.prefix, 'system.reg')):
            return
        # The first start of a prefix builds it (some 10 s); do it before anything is timed.
        subprocess.run([WINE, 'wineboot', '--init'], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120, check=True)

    def close(self):
        """Ends the Wine server and every process the session started, newest first, and removes
        the prefix unless it is shared."""
        if self.prefix:
            # Waits for the server to go, so that a next session on a shared prefix starts afresh.
            for option in ('-k', '-w'):
                subprocess.run([WINESERVER, option], env=self.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=30)
        super().close()
        if self.prefix and not self.shared_prefix:
            shutil.rmtree(self.prefix, ignore_errors=True)
        self.prefix = None

    # --- programs ------------------------------------------------------------------------

    @property
    def env(self):
        env = dict(super().env, WINEDEBUG='-all', WINEDLLOVERRIDES='mscoree,mshtml=')  # no Mono or Gecko installer
        if self.prefix:
            env['WINEPREFIX'] = self.prefix
        return env

    def start(self, exe, *args, minimized=False, under=(), overrides='', **popen):
        """Starts a Windows program; its Popen's returncode is the program's exit code. under: a
        command that runs the Wine loader, such as valgrind's. overrides: more of WINEDLLOVERRIDES,
        as dxva2=n."""
        wine = wine_for(exe)
        command = [wine, 'start', '/wait', '/min', '/unix', exe, *args] if minimized else [wine, exe, *args]
        env = self.env
        if overrides:
            env['WINEDLLOVERRIDES'] += ';' + overrides
        return self._spawn([*under, *command], env=env, **popen)

    def run(self, exe, *args, timeout=60):
        """Runs a Windows console program to its end; returns its standard output."""
        # Standard error is not read: a wineserver that the program starts would hold it open.
        process = self.start(exe, *args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        out, _ = process.communicate(timeout=timeout)
        if process.returncode != 0:
            raise RuntimeError(f'{os.path.basename(exe)} {" ".join(args)} exited with {process.returncode}')
        return out
