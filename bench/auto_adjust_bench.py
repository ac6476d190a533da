"""--auto-adjust: from the pattern's first frame on the screen to its write of 0x1E reaching the
monitor, in milliseconds, against the settling time. The release build on an Xvfb screen whose
output carries a monitor's EDID, the real ddcutil, and the emulated monitor of the tests on an
emulated I2C bus (tests/ddc/); the frame seen by polling pixels of the screen, the write's time
read off the monitor's log, both on CLOCK_MONOTONIC. Timed where the monitor's bus is the one the
graphics driver names for the connector that holds its EDID (VGA, DVI, HDMI) and where it is found
by ddcutil detect (DisplayPort); each with ddcutil's capabilities cache empty, as on the first run
with a monitor, and holding that monitor's, as on every later one."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'scripts'))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'tests', 'system'))

from screen import Screen  # noqa: E402
from x_session import XSession, wait_for  # noqa: E402

SETTLE_MS = 1000  # kSettleMilliseconds
GOAL_MS = SETTLE_MS + 500
RUNS = 5  # of each cache state: every run takes some seconds
BUS = 4


def probes(width, height):
    """Pixels that the pattern's frame shows and the empty screen does not."""
    from screen_text import reference_pixels  # noqa: E402  (needs PATTERN_CHECK set)
    pixels = reference_pixels(width, height)
    places = [(width // 2, height // 4), (width // 2, 3 * height // 4), (2, height - 3), (width - 3, 2)]
    return [(x, y, pixels[3 * (y * width + x):3 * (y * width + x) + 3].hex()) for x, y in places]


# How the bus is found: the DRM connectors that hold the monitor's EDID and name their bus.
PATHS = {'connector': {'VGA-1': BUS}, 'detect': {}}
CACHES = ('cold', 'warm')


def frame_to_write_ms(session, buses, program, connectors, cache, shown):
    """One run: the milliseconds from the first frame seen to the write."""
    buses.reset_logs()
    screen = Screen(session.display)
    try:
        env = dict(session.env, XDG_CACHE_HOME=cache)
        process = session.start(buses.command([program, '--auto-adjust'], connectors=connectors), env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: screen.shows(shown) or process.poll() is not None, 30, interval=0.001) or \
                process.poll() is not None:
            raise RuntimeError('the pattern did not show')
        frame = time.monotonic()
        if not wait_for(lambda: buses.writes(BUS), 30, interval=0.01):
            raise RuntimeError('the monitor was not written')
        [(written, _)] = buses.writes(BUS)
        session.key('a')
        process.wait(20)
    finally:
        screen.close()
    return (written - frame) * 1000


def measure(build, screen_size):
    """{(path, cache): [ms, ...]} on an Xvfb screen with openbox."""
    from emulated_monitors import EmulatedBuses, edid, set_output_edids  # noqa: E402
    os.environ.setdefault('EMULATED_MONITOR', os.path.join(build, 'host', 'tests', 'libemulated_monitor.so'))
    program = os.path.join(build, 'linux', 'linux', 'tavrel')
    monitor = edid('Tavrel Bench', 0x1B01, 1)
    buses = EmulatedBuses()
    times = {(path, cache): [] for path in PATHS for cache in CACHES}
    try:
        buses.add(BUS, monitor)
        with XSession(*screen_size) as session, tempfile.TemporaryDirectory() as scratch:
            set_output_edids(session.display, {'screen': monitor})
            shown = probes(*screen_size)
            warm = os.path.join(scratch, 'warm')
            frame_to_write_ms(session, buses, program, {}, warm, shown)  # fills the cache, unmeasured
            for run in range(RUNS):  # in turns, so that a busy moment spreads over all
                for path, cache in times:
                    folder = warm if cache == 'warm' else os.path.join(scratch, f'{path}-{run}')
                    times[path, cache].append(frame_to_write_ms(session, buses, program, PATHS[path], folder, shown))
    finally:
        buses.close()
    return times


def lines(times):
    return [f'auto-adjust {path} {cache} frame-to-write {statistics.median(ms):.0f} '
            f'(min {min(ms):.0f} max {max(ms):.0f})' for (path, cache), ms in times.items()]


def goals(times):
    return [(f'Linux --auto-adjust frame to write, {path}, {cache}', f'{statistics.median(ms):.0f} ms',
             f'<= {GOAL_MS} ms', statistics.median(ms) <= GOAL_MS) for (path, cache), ms in times.items()]
