"""What every emulated Debian guest of the tests shares: where its build is cached, building it
when its recipe (scripts/guest/NAME/) has changed, booting it under QEMU with TCG from a disk image
it never writes to (-snapshot), and the agent in it (scripts/guest_agent.py) that runs programs
for the host over a serial line. scripts/win32_guest.py and scripts/console_guest.py are its two
guests.

Guests are cached in /var/cache/tavrel-pattern/, or in TAVREL_GUEST_CACHE, beside the Debian
packages their builds downloaded (packages/), which the next build takes from there. The host
shares a scratch folder with a booted guest. Every QEMU process is ended by its id.
"""
import fcntl
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from session import Session, end_process

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, 'guest'))
import build as recipe  # noqa: E402

CACHE = os.environ.get('TAVREL_GUEST_CACHE') or '/var/cache/tavrel-pattern'
DOWNLOADS = os.path.join(CACHE, 'packages')
AGENT = os.path.join(HERE, 'guest_agent.py')
BOOT_TIMEOUT = 180


class Machine:
    """How QEMU emulates a guest: its binary, CPU and memory in MiB."""

    def __init__(self, guest, qemu, cpu, memory):
        self.guest, self.qemu, self.cpu, self.memory = guest, qemu, cpu, memory

    def command(self, kernel, initrd, disk, append, share=None, agent_socket=None, snapshot=True, devices=()):
        """The QEMU command line; devices: more of its arguments (display devices, QMP)."""
        command = [self.qemu, '-machine', 'pc', '-accel', 'tcg', '-cpu', self.cpu, '-smp', '2', '-m', self.memory,
                   '-nographic', '-no-reboot', '-nodefaults', '-kernel', kernel, '-initrd', initrd,
                   '-append', f'console=ttyS0 panic=-1 quiet {append}',
                   '-drive', f'file={disk},format=raw,if=virtio,' + ('snapshot=on' if snapshot else 'cache=unsafe'),
                   '-serial', 'stdio', *devices]
        if agent_socket:
            command += ['-chardev', f'socket,id=agent,path={agent_socket},server=on,wait=off',
                        '-device', 'isa-serial,chardev=agent']
        if share:
            command += ['-virtfs', f'local,path={share},mount_tag=host,security_model=none,id=host']
        return command

    def folder(self):
        return os.path.join(CACHE, f'{self.guest}-{recipe.recipe_hash(self.guest)}')

    def ensure_built(self, say=print, takes='some minutes'):
        """The folder of the guest built from the current recipe, built first if there is none (in
        place of those of older recipes). A failed build leaves its logs in FOLDER.building."""
        os.makedirs(CACHE, exist_ok=True)
        ready = self.folder()
        with open(os.path.join(CACHE, f'{self.guest}.lock'), 'w') as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)  # one build at a time; the others wait and then use it
            if os.path.exists(os.path.join(ready, 'root.img')):
                return ready
            say(f'Building the emulated {self.guest} guest in {ready} ({takes}, once per recipe) ...')
            building = ready + '.building'
            # Older recipes' guests, those of recipes there are no more (i386, amd64), and what a
            # failed build of this one left; another checkout may be building an older recipe
            # meanwhile, so other builds are left alone.
            for name in os.listdir(CACHE):
                built = re.fullmatch('(.+)-[0-9a-f]{16}', name)
                if built and (built[1] == self.guest or built[1] not in recipe.names()) or \
                        name == os.path.basename(building):
                    shutil.rmtree(os.path.join(CACHE, name), ignore_errors=True)
            started = time.monotonic()
            recipe.build(self.guest, building, DOWNLOADS, lambda kernel, initrd, disk, append: self.command(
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


class GuestMachineSession(Session):
    """A booted guest and its agent. Host files reach it through the shared folder (put);
    programs run with self.env."""

    SHARE = '/mnt/host'  # where the guest mounts the shared folder
    machine = None  # a Machine
    takes = 'some minutes'  # to build, for the message while it builds

    def __init__(self, env, say=None):
        self.env = env
        self.say = say or (lambda message: None)
        self.scratch = None
        self.qemu = None
        self.boot_seconds = None
        self._socket = None
        self._buffer = b''
        self._next_id = 0
        self._shared = {}

    # --- lifetime ------------------------------------------------------------------------

    def devices(self):
        """More of QEMU's arguments for this session, with the scratch folder made."""
        return []

    def _boot(self, append='tavrel.mode=run'):
        guest = self.machine.ensure_built(self.say, self.takes)
        self.scratch = tempfile.mkdtemp(prefix=f'tavrel-{self.machine.guest}-guest-')
        self.share = os.path.join(self.scratch, 'share')
        os.mkdir(self.share)
        shutil.copyfile(AGENT, os.path.join(self.share, 'guest_agent.py'))
        agent_socket = os.path.join(self.scratch, 'agent.sock')
        self.console = os.path.join(self.scratch, 'console.log')
        started = time.monotonic()
        with open(self.console, 'wb') as console:
            # A fresh session of its own, so that nothing sent to the terminal's group reaches it.
            self.qemu = subprocess.Popen(
                self.machine.command(os.path.join(guest, 'vmlinuz'), os.path.join(guest, 'initrd.img'),
                                     os.path.join(guest, 'root.img'), append, share=self.share,
                                     agent_socket=agent_socket, devices=self.devices()),
                stdin=subprocess.DEVNULL, stdout=console, stderr=subprocess.STDOUT, start_new_session=True,
                env=dict(os.environ, TMPDIR=self.scratch))  # -snapshot's overlay goes with the scratch folder
        self._socket = self._connect(agent_socket, started)
        # The agent answers once the guest has booted; pings sent before that are lost or ignored.
        while True:
            self._check_alive(started)
            try:
                self.request('ping', answer_seconds=2)
                break
            except TimeoutError:
                pass
        self.boot_seconds = time.monotonic() - started

    def _connect(self, path, started):
        """A connection to a socket QEMU makes, once it has made it."""
        while True:
            connection = socket.socket(socket.AF_UNIX)
            try:
                connection.connect(path)
                return connection
            except OSError:  # QEMU has not made the socket yet
                connection.close()
                self._check_alive(started)
                time.sleep(0.1)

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

    def start_process(self, argv, stdout=None, env=None):
        """Starts a Linux program in the guest; stdout: a guest file for its output; env: its
        environment, by default the session's."""
        return GuestProcess(self, self.request('start', argv=argv, env=env or self.env, stdout=stdout)['pid'], argv)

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

    def shell(self, script, timeout=60):
        """(exit code, output) of a shell script run in the guest."""
        answer = self.request('run', argv=['sh', '-c', script], env=self.env, timeout=timeout)
        return answer['code'], answer['out']
