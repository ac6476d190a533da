"""Launch to first paint counted in instructions, which the machine's load does not move: each
program is started under valgrind's callgrind in the Wine prefix and X display that launch.py
times in, the prefix's helper processes left to run natively. Once the screen shows the
program's probe pixels, callgrind dumps its counts; the figure is the count of the program's
own process up to then: Wine's start, the program's windows and its paint. The Wine server, the
X server and the window manager work beside it and are not counted."""
import os
import subprocess
import tempfile
import time

from screen import Screen

POLL_SECONDS = 0.05
FIRST_PAINT_TIMEOUT = 600  # under callgrind a start takes some 10 to 30 s
# Processes a program may start, found by their command line: the desktop and the prefix's services.
HELPERS = ('*explorer.exe*', '*wineboot.exe*', '*services.exe*', '*winedevice.exe*', '*plugplay.exe*',
           '*rpcss.exe*', '*svchost.exe*', '*winemenubuilder.exe*', '*conhost.exe*')


class CountError(RuntimeError):
    pass


def first_paint_instructions(session, screen, exe, probes):
    """Millions of instructions of the program's own process from its start until the screen
    showed its probe pixels; the program is ended with a click afterwards."""
    with tempfile.TemporaryDirectory(prefix='tavrel-callgrind-') as scratch:
        valgrind = ['valgrind', '--tool=callgrind', '--trace-children=yes',
                    '--trace-children-skip-by-arg=' + ','.join(HELPERS), '--dump-line=no',
                    f'--callgrind-out-file={scratch}/count.%p']
        process = session.start(exe, under=valgrind, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + FIRST_PAINT_TIMEOUT
            while not screen.shows(probes):
                if time.monotonic() > deadline or process.poll() is not None:
                    raise CountError(f'no first paint from {exe} under callgrind')
                time.sleep(POLL_SECONDS)
            subprocess.run(['callgrind_control', '--dump=first-paint', str(process.pid)], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=120, check=True)
            dump = f'{scratch}/count.{process.pid}.1'
            while not os.path.exists(dump) or not summary(dump):
                if time.monotonic() > deadline:
                    raise CountError(f'callgrind wrote no counts for {exe}')
                time.sleep(POLL_SECONDS)
            return summary(dump) / 1e6
        finally:
            end(session, process)
            while screen.shows(probes):
                time.sleep(POLL_SECONDS)


def summary(dump):
    """The instruction count of a callgrind dump, 0 while it is still being written."""
    with open(dump) as counts:
        for line in counts:
            if line.startswith('summary:'):
                return int(line.split()[1])
    return 0


def end(session, process):
    """Clicks until the program ends; callgrind makes it slow to answer. Killed after a minute."""
    for _ in range(30):
        session.click(1)
        try:
            process.wait(2)
            return
        except subprocess.TimeoutExpired:
            pass
    process.kill()
    process.wait()


def measure(session, program, program_probes, yardsticks):
    """(the program's millions of instructions, [those of each yardstick, (exe, probes)])."""
    screen = Screen(session.display)
    try:
        count = first_paint_instructions(session, screen, program, program_probes)
        return count, [first_paint_instructions(session, screen, exe, probes) for exe, probes in yardsticks]
    finally:
        screen.close()
