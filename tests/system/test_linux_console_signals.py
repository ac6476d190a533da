"""The console front end and the signals it may get while the pattern holds the console, where
there is no console: the release build on a pseudo-terminal that stands for a virtual console, its
libdrm calls and the console's ioctls answered by tests/linux/console_stand_in.cpp (LD_PRELOAD),
which logs what the card and the console are left showing. The program runs as a login shell's
job control runs a command: the terminal's foreground job, in a process group of its own whose
parent is in the same session (the kernel stops no other kind of job on SIGTSTP).
A fault in a thread of the program's own but the main one (the auto setup's, the instance lock's)
is asked of the stand-in too. test_linux_console runs it on a real console, in an emulated guest."""
import contextlib
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import unittest

from common import BUILD
from linux_run import PROGRAM
from session import wait_for

STAND_IN = os.environ.get('CONSOLE_STAND_IN') or os.path.join(BUILD, 'host', 'tests', 'libconsole_stand_in.so')
SHOW_SECONDS = 20
END_SECONDS = 5
SETTLE_SECONDS = 0.5  # for a signal that must change nothing to have had its chance to
PATTERN_FB, CONSOLE_FB = '2', '1'  # the stand-in's frame buffers
PUT_BACK = {'master': '0', 'crtc': CONSOLE_FB, 'mode': 'text', 'switching': 'auto', 'waiting': '1'}
REPEAT_OFF, REPEAT_ON = b'\033[?8l', b'\033[?8h'

# The session's leader: runs the program as the terminal's foreground job, and writes its pid,
# then its exit code (minus the signal that ended it), to the descriptor given.
JOB_LEADER = '''
import fcntl, os, resource, signal, sys, termios
report = int(sys.argv[1])
fcntl.ioctl(0, termios.TIOCSCTTY, 0)
signal.signal(signal.SIGTTOU, signal.SIG_IGN)  # the job takes the terminal from the background
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    os.tcsetpgrp(0, os.getpgrp())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    os.execv(sys.argv[2], sys.argv[2:])
os.write(report, b'%d\\n' % pid)
os.write(report, b'%d\\n' % os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
'''


class Job:
    """The program started on a fresh pseudo-terminal with a fresh stand-in card; args: the
    program's, fault: the stand-in's fault in another thread (TAVREL_CONSOLE_FAULT)."""

    def __init__(self, folder, args=(), fault=None):
        self.log = os.path.join(folder, 'console.log')
        dev = os.path.join(folder, 'dev')
        os.makedirs(os.path.join(dev, 'dri'))
        os.makedirs(os.path.join(dev, 'input'))  # no keyboard there: the terminal's keys end it
        open(os.path.join(dev, 'dri', 'card0'), 'w').close()
        self.terminal, self.slave = os.openpty()
        self.settings = termios.tcgetattr(self.slave)
        self.written = b''
        env = {name: value for name, value in os.environ.items()
               if name not in ('DISPLAY', 'WAYLAND_DISPLAY', 'WAYLAND_SOCKET', 'SDL_VIDEODRIVER')}
        env.update(LD_PRELOAD=STAND_IN, TAVREL_CONSOLE_LOG=self.log, TAVREL_CONSOLE_DEV=dev)
        if fault:
            env['TAVREL_CONSOLE_FAULT'] = fault
        reading, report = os.pipe()
        self.leader = subprocess.Popen([sys.executable, '-c', JOB_LEADER, str(report), PROGRAM, *args],
                                       stdin=self.slave, stdout=self.slave, stderr=self.slave, pass_fds=(report,),
                                       env=env, start_new_session=True)
        os.close(report)
        self.report = os.fdopen(reading)
        self.pid = int(self.report.readline())

    def state(self):
        """What the stand-in's log says last of each thing: {'crtc': '2', 'mode': 'graphics', ...}."""
        try:
            with open(self.log) as log:
                return dict(line.split() for line in log)
        except FileNotFoundError:
            return {}

    def shown(self):
        """Whether the pattern shows and the program waits for its keys, having dropped those typed before."""
        return wait_for(lambda: self.state().get('crtc') == PATTERN_FB and 'waiting' in self.state(), SHOW_SECONDS)

    def stopped(self):
        with open(f'/proc/{self.pid}/stat') as stat:
            return stat.read().rsplit(')', 1)[1].split()[0] == 'T'

    def exit_code(self):
        """The program's exit code, minus the signal that ended it; None while it still runs."""
        if not select.select([self.report], [], [], END_SECONDS)[0]:
            return None
        return int(self.report.readline())

    def terminal_output(self):
        while select.select([self.terminal], [], [], 0)[0]:
            try:
                self.written += os.read(self.terminal, 4096)
            except OSError:  # the terminal's other side is closed and all of it read
                break
        return self.written

    def close(self):
        if self.leader.poll() is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.leader.wait(10)
        self.report.close()
        os.close(self.terminal)
        os.close(self.slave)


class ConsoleSignalTest(unittest.TestCase):
    @contextlib.contextmanager
    def started(self, args=(), fault=None):
        """The program, once it shows the pattern; ended at the end of the block should it still run
        (it holds the console's lock, which would keep the next one from showing)."""
        with tempfile.TemporaryDirectory() as folder:
            job = Job(folder, args, fault)
            try:
                self.assertTrue(job.shown(), f'the pattern did not show: {job.state()} {job.terminal_output()!r}')
                yield job
            finally:
                job.close()

    def assert_put_back(self, job):
        self.assertEqual(job.state(), PUT_BACK, 'the card and the console as the program left them')
        self.assertEqual(termios.tcgetattr(job.slave), job.settings, 'the terminal\'s settings')
        written = job.terminal_output()
        self.assertGreater(written.rfind(REPEAT_ON), written.rfind(REPEAT_OFF), f'key repeat left off: {written!r}')

    def test_a_signal_that_ends_it_at_once_puts_the_console_back_first(self):
        # A crash, or a signal whose default action ends the process: that signal still ends it.
        for number in (signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGABRT,
                       signal.SIGUSR2):
            with self.subTest(signal.Signals(number).name), self.started() as job:
                os.kill(job.pid, number)
                self.assertEqual(job.exit_code(), -number)
                self.assert_put_back(job)

    def test_a_fault_in_another_thread_puts_the_console_back_too(self):
        # Taken in the thread that made it: one that blocked it would end with no handler run.
        for fault, args in (('ddc-link', ['--auto-adjust']), ('lock-answer', [])):
            with self.subTest(fault), self.started(args, fault) as job:
                open(job.log + '.fault', 'w').close()  # now
                if fault == 'lock-answer':
                    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as asking:
                        asking.connect(f'\0tavrel-pattern uid={os.getuid()} display=0 server=console')
                self.assertEqual(job.exit_code(), -signal.SIGSEGV)
                self.assert_put_back(job)

    def test_sigquit_ends_it_as_sigterm_does(self):
        for number in (signal.SIGQUIT, signal.SIGTERM):
            with self.subTest(signal.Signals(number).name), self.started() as job:
                os.kill(job.pid, number)
                self.assertEqual(job.exit_code(), 0)
                self.assert_put_back(job)

    def test_stop_signals_wait_until_the_pattern_has_gone(self):
        # A stopped program would hold the console's switching, and a switch away would wait for it.
        for number in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU):
            with self.subTest(signal.Signals(number).name), self.started() as job:
                os.kill(job.pid, number)
                self.assertFalse(wait_for(job.stopped, SETTLE_SECONDS), 'it stopped')
                os.write(job.terminal, b'a')
                self.assertEqual(job.exit_code(), 0)
                self.assert_put_back(job)


if __name__ == '__main__':
    unittest.main()
