"""The Linux program's benchmarks: the raster against the floor of writing every pixel once, and
launch to first exact screen against a blank SDL program, both from the release build."""
import os
import re
import subprocess
import sys
import tempfile

import launch
from goals import size_goals

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'scripts'))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'tests', 'system'))

from x_session import XSession, wait_for  # noqa: E402

RASTER_LINE = re.compile(r'^(\d+)x(\d+) raster (\S+) floor (\S+) ratio (\S+)$')
RASTER_GOALS = {(3840, 2160): 1.5, (7680, 4320): 1.5}
LAUNCH_GOAL = 1.25


def raster(build):
    """The raster bench's lines."""
    out = subprocess.run([os.path.join(build, 'linux', 'bench', 'raster_bench')], stdout=subprocess.PIPE,
                         text=True, check=True, timeout=600).stdout
    return [line for line in out.splitlines() if RASTER_LINE.match(line)]


def pattern_probes(session, program, pattern_check):
    """Pixels that show the program's pattern complete: one of the resolution text's ink, which is
    drawn last, then one of each layer under it, taken from a screenshot of a first run."""
    from screen_text import read_ppm, text_boxes  # noqa: E402  (needs PATTERN_CHECK set)
    with tempfile.TemporaryDirectory() as scratch:
        shot, reference = os.path.join(scratch, 'shot.ppm'), os.path.join(scratch, 'reference.ppm')
        process = session.start([program])

        def exact():
            session.screenshot(shot)
            return subprocess.run([pattern_check, shot], stdout=subprocess.DEVNULL).returncode == 0

        if not wait_for(exact, 30, interval=0.3):
            raise RuntimeError('the program did not show its pattern')
        session.click(1)
        process.wait(10)
        subprocess.run([pattern_check, '--reference', str(session.width), str(session.height), reference], check=True)
        width, height, got = read_ppm(shot)
        want = read_ppm(reference)[2]

    def pixel(image, x, y):
        return image[3 * (y * width + x):3 * (y * width + x) + 3]

    orange = bytes((0xEE, 0xA8, 0x04))
    left, top, right, bottom = text_boxes(width, height)['value']
    ink = next((x, y) for y in range(top, bottom) for x in range(left, right)
               if pixel(got, x, y) == orange and pixel(want, x, y) != orange)
    layers = [ink, (width // 10 + 2, height - height // 30 - 2),  # the red box's lower part, under no label
              (2, height - 3), (width // 2, 3 * height // 4 + 10), (width // 2, height // 4), (0, 0), (3, 3)]
    return [(x, y, pixel(got, x, y).hex()) for x, y in layers]


def launch_times(build, pattern_check, screen, runs):
    """(tavrel ms, blank ms, ratio quartiles, killed) on an Xvfb screen with openbox."""
    program = os.path.join(build, 'linux', 'linux', 'tavrel')
    blank = os.path.join(build, 'linux', 'bench', 'blank_sdl')
    with XSession(*screen) as session:
        probes = pattern_probes(session, program, pattern_check)
        return launch.measure(session, [program], probes, [blank], runs)


def goals(raster_lines, launch_ratio):
    rows = size_goals(raster_lines, RASTER_LINE, RASTER_GOALS, 'Linux raster/floor')
    rows.append(('Linux launch to exact screen, tavrel/blank', f'{launch_ratio:.3f}', f'<= {LAUNCH_GOAL}',
                 launch_ratio <= LAUNCH_GOAL))
    return rows
