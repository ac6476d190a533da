"""The Windows program's --auto-adjust, the x86-64 build under Wine: from the pattern's first paint
on the screen to its write of 0x1E reaching the monitor, against the settling time, and the longest
the pattern window took to answer a message while the request ran, beside the same without
--auto-adjust. The monitors are the tests' stand-in dxva2.dll in the Wine prefix's system folder
(tests/win/dxva2.cpp), as slow as Microsoft documents: 50 ms for a read or a write, and here half
a second for the capabilities. The paint is seen by polling pixels of the screen, the write's time
is read off the stand-in's log, both on the system clock; a message's answer is timed by a probe
in another Wine process (tests/win/probe.cpp), which sends WM_NULL one after another from once
the first paint was seen: the paint itself keeps the window from answering, with or without
--auto-adjust."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'tests', 'system'))

from emulated_dxva2 import OVERRIDE, StandIn, install_stand_in, monitor, writes  # noqa: E402
from screen import Screen  # noqa: E402
from x_session import wait_for  # noqa: E402

SETTLE_MS = 1000  # kSettleMilliseconds
GOAL_MS = SETTLE_MS + 250
FRAME_MS = 1000 / 60  # one frame at 60 Hz
RUNS = 5
# From the probe's start, some tenths of a second after the first paint, through the write at the
# end of the settling time and the reads back until the monitor is done, 2.2 s after the paint.
STALL_MS = 2500
DOCUMENTED = {'call_ms': 50, 'capabilities_ms': 500}
# The stand-in's check that the window holds the pattern at the write reads the window's pixels,
# which holds up the window while it runs: the tests make it, the benchmark leaves it out.
UNCHECKED = ['check-painted 0']
CASES = [
    # name, monitors, held to the goal
    ('one-monitor', [UNCHECKED, monitor(**DOCUMENTED)], True),
    # Two monitors behind the display, whose capabilities are read one after the other.
    ('clone-mode', [UNCHECKED, monitor(**DOCUMENTED), monitor(**DOCUMENTED)], False),
]


def one_run(session, folder, program, probe, monitors, shown, switch=True):
    """(ms from the first paint seen to the last monitor's write, the longest answer in ms); without
    the switch, (None, the longest answer)."""
    run = StandIn(folder, program, monitors)
    screen = Screen(session.display)
    try:
        process = session.start(run.program, *(['--auto-adjust'] if switch else []), overrides=OVERRIDE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: screen.shows(shown) or process.poll() is not None, 30, interval=0.001) or \
                process.poll() is not None:
            raise RuntimeError('the pattern did not show')
        painted = time.time()
        stall = session.start(probe, 'stall', str(STALL_MS), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True)
        asked = sum(lines[0].startswith('monitor ') for lines in monitors)
        if switch and not wait_for(lambda: len(writes(run.log())) == asked, 30, interval=0.01):
            raise RuntimeError(f'the monitors were not written:\n{run.log()}')
        written = max(at for at, _ in writes(run.log())) if switch else None
        longest, _ = stall.communicate(timeout=60)
        if stall.returncode != 0:
            raise RuntimeError(f'the stall probe failed ({stall.returncode})')
        session.click(1)
        process.wait(20)
    finally:
        screen.close()
    return (written - painted) * 1000 if switch else None, float(longest)


def measure(session, program, probe, shown):
    """{case: ([frame to write ms], [longest answer ms], [longest answer ms without the switch])} in
    the session's Wine prefix and display; shown: the probe pixels of a complete paint."""
    times = {name: ([], [], []) for name, _, _ in CASES}
    install_stand_in(session.prefix)
    with tempfile.TemporaryDirectory() as scratch:
        for run in range(RUNS):  # in turns, so that a busy moment spreads over all
            for name, monitors, _ in CASES:
                written, longest = one_run(session, os.path.join(scratch, f'{name}-{run}'), program, probe, monitors,
                                           shown)
                _, plain = one_run(session, os.path.join(scratch, f'{name}-{run}-plain'), program, probe, monitors,
                                   shown, switch=False)
                for figures, figure in zip(times[name], (written, longest, plain)):
                    figures.append(figure)
    return times


def heading():
    return (f'--auto-adjust (x86-64 under Wine): from the first paint on the same screen to the last write of '
            f'0x1E reaching a monitor of the stand-in dxva2.dll (reads and writes {DOCUMENTED["call_ms"]} ms, '
            f'capabilities {DOCUMENTED["capabilities_ms"]} ms), {RUNS} runs each in turns, medians, ms; settling time '
            f'{SETTLE_MS} ms; and the longest a message sent to the pattern window waited for its answer in '
            f'{STALL_MS} ms from the first paint, beside the same without --auto-adjust, medians of the runs\' '
            f'longest')


def lines(times):
    return [f'win-auto-adjust {name} frame-to-write {statistics.median(written):.0f} (min {min(written):.0f} max '
            f'{max(written):.0f}) longest-answer {statistics.median(longest):.1f} (max {max(longest):.1f}) '
            f'without-the-switch {statistics.median(plain):.1f} (max {max(plain):.1f})'
            for name, (written, longest, plain) in times.items()]


def goals(times):
    rows = []
    for name, _, held in CASES:
        if not held:
            continue
        written, longest, _ = times[name]
        rows.append(('Windows --auto-adjust paint to write', f'{statistics.median(written):.0f} ms',
                     f'<= {GOAL_MS} ms', statistics.median(written) <= GOAL_MS))
        rows.append(('Windows --auto-adjust longest stall', f'{statistics.median(longest):.1f} ms',
                     f'<= {FRAME_MS:.1f} ms', statistics.median(longest) <= FRAME_MS))
    return rows
