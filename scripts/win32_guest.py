"""The emulated Debian guest that runs the 32-bit program under Debian's 32-bit Wine where this
kernel runs no 32-bit code: an amd64 guest, whose kernel does (scripts/guest_machine.py builds and
boots it from its recipe, scripts/guest/wine32/).

    with GuestSession(1024, 768) as guest:   # boots, then starts Xvfb and openbox in it
        program = guest.start(exe)           # a host path: the exe goes through the shared folder
        guest.screenshot('shot.ppm')         # to a host path
        guest.key('a')
        program.wait(10)                     # the program's exit code

The guest runs under qemu-system-x86_64 with TCG: /dev/kvm here, where there is one, may be a
device that boots no ordinary guest kernel.
"""
import os
import shutil
import subprocess
import sys

from guest_machine import GuestError, GuestMachineSession, Machine
from session import wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
WIN32_PATH = os.path.join(HERE, 'win32-path')
# QEMU 7.2's TCG with SMAP faults on Wine's return to user mode; SMEP goes with it.
MACHINE = Machine('wine32', 'qemu-system-x86_64', 'max,-smap,-smep', '2048')


def win32_path():
    """('native' or 'emulated', why): where the 32-bit program runs on this machine."""
    line = subprocess.run([WIN32_PATH], stdout=subprocess.PIPE, text=True, check=True).stdout.strip()
    path, _, why = line.partition(': ')
    return path, why


def ensure_guest(say=print):
    return MACHINE.ensure_built(say, GuestSession.takes)


class GuestSession(GuestMachineSession):
    """The guest booted with a private X screen of the given size, openbox on it and the Wine
    prefix its build made. Windows programs start from host paths: each is copied into the shared
    folder on first use. Programs run under /usr/lib/wine/wine, the guest's 32-bit Wine."""

    DISPLAY = ':1'
    WINE = '/usr/lib/wine/wine'
    WINESERVER = '/usr/lib/wine/wineserver'
    machine = MACHINE
    takes = 'some minutes'

    def __init__(self, width=1024, height=768, window_manager=True, say=None):
        super().__init__({'PATH': '/usr/sbin:/usr/bin:/sbin:/bin', 'HOME': '/root', 'LANG': 'C.UTF-8',
                          'DISPLAY': self.DISPLAY, 'WINEPREFIX': '/root/.wine', 'WINEDEBUG': '-all',
                          'WINEDLLOVERRIDES': 'mscoree,mshtml='}, say)
        self.width, self.height = width, height
        self.window_manager = window_manager
        self._display_processes = []

    def _start(self):
        self._boot()
        self.start_display(self.width, self.height)

    def start_display(self, width, height):
        """A fresh Xvfb screen of this size (and openbox on it), in place of the last one, and a
        fresh Wine server: the last one's desktop belonged to the last screen."""
        if self._display_processes:
            self.request('run', argv=['sh', '-c', f'{self.WINESERVER} -k; {self.WINESERVER} -w'], env=self.env,
                         timeout=30)
        for process in reversed(self._display_processes):
            process.terminate()
        self.width, self.height = width, height
        self._display_processes = [self.start_process(
            ['Xvfb', self.DISPLAY, '-screen', '0', f'{width}x{height}x24', '-nolisten', 'tcp', '-noreset'])]
        if not wait_for(lambda: self.request('run', argv=['xdpyinfo'], env=self.env)['code'] == 0, 60, interval=0.2):
            raise GuestError('Xvfb did not start in the guest')
        if self.window_manager:
            self._display_processes.append(self.start_process(['openbox', '--sm-disable']))
            if not wait_for(self._window_manager_running, 60, interval=0.2):
                raise GuestError('openbox did not start in the guest')

    def _window_manager_running(self):
        answer = self.request('run', argv=['xprop', '-root', '_NET_SUPPORTING_WM_CHECK'], env=self.env)
        return '_NET_SUPPORTING_WM_CHECK(WINDOW)' in answer['out']

    # --- programs ------------------------------------------------------------------------

    def start(self, exe, *args, stdout=None, overrides='', folder=False):
        """Starts a Windows program from its host path; stdout: a guest file for its output;
        overrides: more of WINEDLLOVERRIDES, as dxva2=n; folder: the whole folder goes into the
        guest with it, so that what lies beside it there lies beside it in the guest."""
        path = f'{self.put(os.path.dirname(exe))}/{os.path.basename(exe)}' if folder else self.put(exe)
        env = dict(self.env, WINEDLLOVERRIDES=f'{self.env["WINEDLLOVERRIDES"]};{overrides}') if overrides else None
        return self.start_process([self.WINE, path, *args], stdout=stdout, env=env)

    def run(self, exe, *args, timeout=120):
        """Runs a Windows console program to its end; returns its standard output."""
        answer = self.request('run', argv=[self.WINE, self.put(exe), *args], env=self.env, timeout=timeout)
        if answer['code'] != 0:
            raise GuestError(f'{os.path.basename(exe)} {" ".join(args)} exited with {answer["code"]}: {answer["out"]}')
        return answer['out']

    # --- the X display -------------------------------------------------------------------

    def x(self, *command, timeout=30):
        answer = self.request('run', argv=list(command), env=self.env, timeout=timeout)
        if answer['code'] != 0:
            raise GuestError(f'{" ".join(command)} exited with {answer["code"]}: {answer["out"]}')
        return answer['out']

    def screenshot(self, path):
        """The guest's whole screen, in the format the file name says (.ppm, .png)."""
        name = 'screen' + os.path.splitext(path)[1]
        self.x('import', '-window', 'root', '-depth', '8', f'{self.SHARE}/{name}', timeout=60)
        shutil.move(os.path.join(self.share, name), path)

    def key(self, *keys):
        self.x('xdotool', 'key', *keys)

    def click(self, button):
        self.x('xdotool', 'click', str(button))


def main():
    """scripts/win32_guest.py build: says where the 32-bit program runs here, and makes sure that
    the guest is built where it runs in the guest."""
    if sys.argv[1:] != ['build']:
        sys.exit('usage: scripts/win32_guest.py build')
    path, why = win32_path()
    if path == 'native':
        print(f'32-bit program: the native path, {why}: the end-to-end tests run it under 32-bit Wine.')
    else:
        print(f'32-bit program: the emulated path, {why}: test_win32_guest runs it in an emulated guest.')
        print(f'32-bit program: the guest is {ensure_guest()}')


if __name__ == '__main__':
    main()
