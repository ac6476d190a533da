"""The emulated i386 Debian guest that runs the 32-bit program where this kernel runs no 32-bit code:
where to find it, building it when its recipe (scripts/guest/) has changed, and booting it.

    with GuestSession(1024, 768) as guest:   # boots, then starts Xvfb and openbox in it
        program = guest.start(exe)           # a host path: the exe goes through the shared folder
        guest.screenshot('shot.ppm')         # to a host path
        guest.key('a')
        program.wait(10)                     # the program's exit code

The guest runs under qemu-system-i386 with TCG (KVM cannot start an i386 guest here), from a
disk image it never writes to (-snapshot). It is cached in /var/cache/tavrel-pattern/, or in
TAVREL_GUEST_CACHE. The host talks to scripts/guest_agent.py in it over a serial line
and shares a scratch folder with it. Every QEMU process is ended by its id.
"""
import fcntl
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from session import Session, end_process, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, 'guest'))
import build as recipe  # noqa: E402

CACHE = os.environ.get('TAVREL_GUEST_CACHE') or '/var/cache/tavrel-pattern'
AGENT = os.path.join(HERE, 'guest_agent.py')
WIN32_PATH = os.path.join(HERE, 'win32-path')
QEMU = 'qemu-system-i386'
BOOT_TIMEOUT = 180
# QEMU 7.2's TCG with SMAP faults on Wine's return to user mode; SMEP goes with it.
CPU = 'max,-smap,-smep'
MEMORY = '2048'


def win32_path():
    """('native' or 'emulated', why): where the 32-bit program runs on this machine."""
    line = subprocess.run([WIN32_PATH], stdout=subprocess.PIPE, text=True, check=True).stdout.strip()
    path, _, why = line.partition(': ')
    return path, why


def qemu_command(kernel, initrd, disk, append, share=None, agent_socket=None, snapshot=True):
    command = [QEMU, '-machine', 'pc', '-accel', 'tcg', '-cpu', CPU, '-smp', '2', '-m', MEMORY,
               '-nographic', '-no-reboot', '-nodefaults', '-kernel', kernel, '-initrd', initrd,
               '-append', f'console=ttyS0 panic=-1 quiet {append}',
               '-drive', f'file={disk},format=raw,if=virtio,' + ('snapshot=on' if snapshot else 'cache=unsafe'),
               '-serial', 'stdio']
    if agent_socket:
        command += ['-chardev', f'socket,id=agent,path={agent_socket},server=on,wait=off',
                    '-device', 'isa-serial,chardev=agent']
    if share:
        command += ['-virtfs', f'local,path={share},mount_tag=host,security_model=none,id=host']
    return command


def guest_dir():
    return os.path.join(CACHE, f'i386-{recipe.recipe_hash()}')


def ensure_guest(say=print):
    """The folder of the guest built from the current recipe, built first if there is none (in
    place of those of older recipes). A failed build leaves its logs in FOLDER.building."""
    os.makedirs(CACHE, exist_ok=True)
    ready = guest_dir()
    with open(os.path.join(CACHE, 'lock'), 'w') as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)  # one build at a time; the others wait and then use it
        if os.path.exists(os.path.join(ready, 'root.img')):
            return ready
        say(f'Building the emulated i386 guest in {ready} (about 20 minutes, once per recipe) ...')
        for name in os.listdir(CACHE):  # older recipes' guests, and what failed builds left
            if name.startswith('i386-'):
                shutil.rmtree(os.path.join(CACHE, name), ignore_errors=True)
        building = ready + '.building'
        started = time.monotonic()
        recipe.build(building, lambda kernel, initrd, disk, append: qemu_command(
            kernel, initrd, disk, append, snapshot=False), say)
        with open(os.path.join(building, 'build-seconds'), 'w') as seconds:
            seconds.write(f'{time.monotonic() - started:.0f}\n')
        os.rename(building, ready)
    return ready


class GuestError(RuntimeError):
    pass


class GuestProcess:
    """A program started in the guest, with Popen's wait, poll and returncode."""

    def __init__(self, guest, pid, argv):
        self.guest, self.pid, self.argv = guest, pid, argv
        self.returncode = None

    def wait(self, timeout=None):
        """The exit code; raises subprocess.TimeoutExpired when it still runs after timeout seconds."""
        deadline = time.monotonic() + (timeout if timeout is not None else 3600)
        while self.returncode is None:
            left = deadline - time.monotonic()
            if left <= 0:
                raise subprocess.TimeoutExpired(self.argv, timeout)
            # The agent answers within the serial line's timeout; longer waits are made of several.
            self.returncode = self.guest.request('wait', pid=self.pid, timeout=min(left, 20))['code']
        return self.returncode

    def poll(self):
        if self.returncode is None:
            self.returncode = self.guest.request('wait', pid=self.pid, timeout=0)['code']
        return self.returncode

    def terminate(self):
        if self.returncode is None:
            self.returncode = self.guest.request('end', pid=self.pid)['code']


class GuestSession(Session):
    """The guest booted with a private X screen of the given size, openbox on it and the Wine
    prefix its build made. Windows programs start from host paths: each is copied into the shared
    folder on first use. Programs run under /usr/lib/wine/wine, the guest's 32-bit Wine."""

    DISPLAY = ':1'
    WINE = '/usr/lib/wine/wine'
    WINESERVER = '/usr/lib/wine/wineserver'
    SHARE = '/mnt/host'  # where the guest mounts the shared folder

    def __init__(self, width=1024, height=768, window_manager=True, say=None):
        self.width, self.height = width, height
        self.window_manager = window_manager
        self.say = say or (lambda message: None)
        self.env = {'PATH': '/usr/sbin:/usr/bin:/sbin:/bin', 'HOME': '/root', 'LANG': 'C.UTF-8',
                    'DISPLAY': self.DISPLAY, 'WINEPREFIX': '/root/.wine', 'WINEDEBUG': '-all',
                    'WINEDLLOVERRIDES': 'mscoree,mshtml='}
        self.scratch = None
        self.qemu = None
        self.boot_seconds = None
        self._socket = None
        self._buffer = b''
        self._next_id = 0
        self._shared = {}
        self._display_processes = []

    # --- lifetime ------------------------------------------------------------------------

    def _start(self):
        self._boot()
        self.start_display(self.width, self.height)

    def _boot(self):
        guest = ensure_guest(self.say)
        self.scratch = tempfile.mkdtemp(prefix='tavrel-guest-')
        self.share = os.path.join(self.scratch, 'share')
        os.mkdir(self.share)
        shutil.copyfile(AGENT, os.path.join(self.share, 'guest_agent.py'))
        agent_socket = os.path.join(self.scratch, 'agent.sock')
        self.console = os.path.join(self.scratch, 'console.log')
        started = time.monotonic()
        with open(self.console, 'wb') as console:
            # A fresh session of its own, so that nothing sent to the terminal's group reaches it.
            self.qemu = subprocess.Popen(
                qemu_command(os.path.join(guest, 'vmlinuz'), os.path.join(guest, 'initrd.img'),
                             os.path.join(guest, 'root.img'), 'tavrel.mode=run', share=self.share,
                             agent_socket=agent_socket),
                stdin=subprocess.DEVNULL, stdout=console, stderr=subprocess.STDOUT, start_new_session=True,
                env=dict(os.environ, TMPDIR=self.scratch))  # -snapshot's overlay goes with the scratch folder
        while self._socket is None:
            connection = socket.socket(socket.AF_UNIX)
            try:
                connection.connect(agent_socket)
                self._socket = connection
            except OSError:  # QEMU has not made the socket yet
                connection.close()
                self._check_alive(started)
                time.sleep(0.1)
        # The agent answers once the guest has booted; pings sent before that are lost or ignored.
        while True:
            self._check_alive(started)
            try:
                self.request('ping', answer_seconds=2)
                break
            except TimeoutError:
                pass
        self.boot_seconds = time.monotonic() - started

    def _check_alive(self, started):
        if self.qemu.poll() is not None:
            raise GuestError(f'QEMU ended with {self.qemu.returncode} while booting:\n{self.console_tail()}')
        if time.monotonic() - started > BOOT_TIMEOUT:
            raise GuestError(f'the guest did not come up in {BOOT_TIMEOUT} s:\n{self.console_tail()}')

    def console_tail(self, lines=30):
        try:
            with open(self.console, errors='replace') as console:
                return ''.join(console.readlines()[-lines:])
        except (OSError, TypeError):
            return ''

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

    def close(self):
        """Powers the guest off, or ends QEMU by its id when it does not go, and removes the scratch folder."""
        if self.qemu and self.qemu.poll() is None:
            try:
                if self._socket:
                    self.request('off', answer_seconds=10)
                self.qemu.wait(30)
            except (OSError, TimeoutError, GuestError, subprocess.TimeoutExpired):
                end_process(self.qemu, 10)
        if self._socket:
            self._socket.close()
            self._socket = None
        if self.scratch:
            shutil.rmtree(self.scratch, ignore_errors=True)
            self.scratch = None

    # --- the agent -----------------------------------------------------------------------

    def request(self, op, answer_seconds=None, **fields):
        """Sends one request to the agent and returns its answer; raises GuestError for an error
        and TimeoutError when no answer comes within answer_seconds (by default, a minute more
        than the request's own timeout field)."""
        self._next_id += 1
        wanted = self._next_id
        self._socket.sendall((json.dumps(dict(fields, op=op, id=wanted)) + '\n').encode())
        deadline = time.monotonic() + (answer_seconds or fields.get('timeout', 0) + 60)
        while True:
            line, _, rest = self._buffer.partition(b'\n')
            if _:
                self._buffer = rest
                try:
                    answer = json.loads(line)
                except ValueError:
                    continue
                # Skipped: answers to requests given up on, and requests echoed back by the guest's
                # serial line in the moment between the agent opening it and making it raw.
                if answer.get('id') != wanted or 'op' in answer:
                    continue
                if 'error' in answer:
                    raise GuestError(f'{op}: {answer["error"]}')
                return answer
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f'the guest agent did not answer {op}')
            self._socket.settimeout(left)
            try:
                chunk = self._socket.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                raise GuestError(f'the guest went away:\n{self.console_tail()}')
            self._buffer += chunk

    def start_process(self, argv, stdout=None):
        """Starts a Linux program in the guest; stdout: a guest file for its output."""
        return GuestProcess(self, self.request('start', argv=argv, env=self.env, stdout=stdout)['pid'], argv)

    def read(self, path):
        """A guest file's text, or None."""
        return self.request('read', path=path)['text']

    def put(self, path):
        """The guest's path of a host file or folder, copied into the shared folder the first time
        under its own name."""
        if path not in self._shared:
            folder = str(len(self._shared))
            name = os.path.basename(path.rstrip('/'))
            os.mkdir(os.path.join(self.share, folder))
            if os.path.isdir(path):
                shutil.copytree(path, os.path.join(self.share, folder, name),
                                ignore=shutil.ignore_patterns('__pycache__'))
            else:
                shutil.copyfile(path, os.path.join(self.share, folder, name))
            self._shared[path] = f'{self.SHARE}/{folder}/{name}'
        return self._shared[path]

    # --- programs ------------------------------------------------------------------------

    def start(self, exe, *args, stdout=None):
        """Starts a Windows program from its host path; stdout: a guest file for its output."""
        return self.start_process([self.WINE, self.put(exe), *args], stdout=stdout)

    def run(self, exe, *args, timeout=120):
        """Runs a Windows console program to its end; returns its standard output."""
        answer = self.request('run', argv=[self.WINE, self.put(exe), *args], env=self.env, timeout=timeout)
        if answer['code'] != 0:
            raise GuestError(f'{os.path.basename(exe)} {" ".join(args)} exited with {answer["code"]}: {answer["out"]}')
        return answer['out']

    def shell(self, script, timeout=60):
        """(exit code, output) of a shell script run in the guest."""
        answer = self.request('run', argv=['sh', '-c', script], env=self.env, timeout=timeout)
        return answer['code'], answer['out']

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
    """scripts/i386_guest.py build: says where the 32-bit program runs here, and makes sure that
    the guest is built where it runs in the guest."""
    if sys.argv[1:] != ['build']:
        sys.exit('usage: scripts/i386_guest.py build')
    path, why = win32_path()
    if path == 'native':
        print(f'32-bit program: the native path, {why}: the end-to-end tests run it under 32-bit Wine.')
    else:
        print(f'32-bit program: the emulated path, {why}: test_win32_guest runs it in an i386 guest.')
        print(f'32-bit program: the guest is {ensure_guest()}')


if __name__ == '__main__':
    main()
