"""Launch to first paint: the time from starting a program under Wine to the moment the X
display shows its first completed paint, taken for the program and for the blank yardsticks in
turns, in one Wine prefix and one X display with a window manager.

A program's paint is complete when the display shows a set of probe pixels: for the pattern,
a pixel of the resolution text, which a paint draws last, and one of each layer under it; for
the blank program, its one colour at the centre and two corners, and for the blank program that
also draws the title, a pixel of the title besides. Wine shows a window's drawing
when the program next waits for messages, so a paint reaches the display whole.
"""
import statistics
import subprocess
import time

from screen import Screen

POLL_SECONDS = 0.001
SETTLE_SECONDS = 0.3  # between one program's end and the next start: Wine and the window manager finish first
FIRST_PAINT_TIMEOUT = 30


class LaunchError(RuntimeError):
    pass


def parse_probes(text):
    """Lines of 'x y rrggbb', as paint_bench prints them."""
    return [(int(x), int(y), rgb) for x, y, rgb in (line.split() for line in text.splitlines() if line.strip())]


def blank_probes(width, height):
    gray = '808080'  # the stock gray brush the blank program fills with
    return [(width // 2, height // 2, gray), (0, 0, gray), (width - 1, height - 1, gray)]


class Launcher:
    def __init__(self, session):
        self.session = session
        self.screen = Screen(session.display)
        self.killed = 0  # programs that a click did not end

    def close(self):
        self.screen.close()

    def first_paint_ms(self, exe, probes):
        """Starts exe, waits for its first completed paint, ends it; returns the milliseconds."""
        time.sleep(SETTLE_SECONDS)
        if self.screen.shows(probes):
            raise LaunchError('the screen shows the probes before the program starts')
        start = time.perf_counter()
        process = self.session.start(exe, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while not self.screen.shows(probes):
            if time.perf_counter() - start > FIRST_PAINT_TIMEOUT or process.poll() is not None:
                self._kill(process)
                raise LaunchError(f'no first paint from {exe}')
            time.sleep(POLL_SECONDS)
        elapsed = (time.perf_counter() - start) * 1000
        self._end(process)
        deadline = time.monotonic() + 10
        while self.screen.shows(probes):
            if time.monotonic() > deadline:
                raise LaunchError('the window stays on the screen after the program ended')
            time.sleep(0.01)
        return elapsed

    def _end(self, process):
        """A click ends either program. One sent while Wine is still settling the new window can
        go astray, so it is sent again; a program that still runs is killed and counted."""
        time.sleep(0.2)
        for _ in range(5):
            self.session.click(1)
            try:
                process.wait(2)
                return
            except subprocess.TimeoutExpired:
                pass
        self._kill(process)
        self.killed += 1

    @staticmethod
    def _kill(process):
        process.kill()
        process.wait()


def measure(session, program, program_probes, blank, runs):
    """measure_against one yardstick, the blank program: (program ms, blank ms, ratio quartiles,
    killed)."""
    program_ms, [(blank_ms, ratios)], killed = measure_against(
        session, program, program_probes, [(blank, blank_probes(session.width, session.height))], runs)
    return program_ms, blank_ms, ratios, killed


def measure_against(session, program, program_probes, yardsticks, runs):
    """Runs the program and each yardstick, (exe, probes), in turns, after one unmeasured start
    of each. Returns the program's median milliseconds; for each yardstick its median and the
    quartiles of the ratios program/yardstick of each round, of which the middle one is the
    figure and the outer two say how much a busy machine spread it; and how many programs did
    not end on a click."""
    launcher = Launcher(session)
    starts = [(program, program_probes), *yardsticks]
    try:
        for exe, probes in starts:
            launcher.first_paint_ms(exe, probes)
        rounds = [[launcher.first_paint_ms(exe, probes) for exe, probes in starts] for _ in range(runs)]
    finally:
        launcher.close()
    against = [(statistics.median(times[i] for times in rounds),
                statistics.quantiles([times[0] / times[i] for times in rounds], n=4, method='inclusive'))
               for i in range(1, len(starts))]
    return statistics.median(times[0] for times in rounds), against, launcher.killed
