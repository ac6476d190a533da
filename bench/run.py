"""What make bench runs once the builds are made: every measurement, then one table.

The paint timings come from paint_bench under Wine; launch to first paint is timed from here
against the X display, against a blank program and one that also draws the title, for the
x86-64 build and for the 32-bit program that ships (under 32-bit Wine where this kernel runs
32-bit programs, else timed inside the emulated guest, which is no measure of the program:
those figures are reported with no goal), and counted in instructions for the x86-64 build
(launch_instructions.py); the footprint is read off
the shipped 32-bit executable; the web page is timed in headless Chromium (web_bench.py); the
Linux program's raster and launch come from its release build (linux_bench.py), and so does its
PNG export (export_bench.py), also timed from the ARM builds under qemu-user (arm_bench.py), and
--auto-adjust's write after the first frame, to an emulated monitor (auto_adjust_bench.py); the
Windows program's --auto-adjust is timed under Wine against the tests' stand-in dxva2.dll
(win_auto_adjust_bench.py).
"""
import os
import platform
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, 'scripts'))

BUILD = os.environ.get('TAVREL_BUILD_DIR') or os.path.join(SOURCE, 'build')
PATTERN_CHECK = os.path.join(BUILD, 'host', 'tests', 'pattern_check')
os.environ.setdefault('PATTERN_CHECK', PATTERN_CHECK)

import arm_bench  # noqa: E402
import auto_adjust_bench  # noqa: E402
import export_bench  # noqa: E402
import footprint  # noqa: E402
import launch  # noqa: E402
import launch_instructions  # noqa: E402
import linux_bench  # noqa: E402
import web_bench  # noqa: E402
import win_auto_adjust_bench  # noqa: E402
from goals import size_goals  # noqa: E402
from win32_guest import GuestSession, win32_path  # noqa: E402
from wine_session import WINE, WINESERVER, WineSession  # noqa: E402

PROGRAM_32 = os.path.join(BUILD, 'win32', 'win', 'tavrel.exe')
PROGRAM_64 = os.path.join(BUILD, 'win64', 'win', 'tavrel.exe')
PAINT_BENCH = os.path.join(BUILD, 'win64', 'bench', 'paint_bench.exe')
BLANK = os.path.join(BUILD, 'win64', 'bench', 'blank.exe')
BLANK_TEXT = os.path.join(BUILD, 'win64', 'bench', 'blank_text.exe')
WEB_PAGE = os.path.join(BUILD, 'web', 'tavrel.html')
BLANK_32 = os.path.join(BUILD, 'win32', 'bench', 'blank.exe')
BLANK_TEXT_32 = os.path.join(BUILD, 'win32', 'bench', 'blank_text.exe')
PAINT_BENCH_32 = os.path.join(BUILD, 'win32', 'bench', 'paint_bench.exe')
EMULATED_MONITOR = os.path.join(BUILD, 'host', 'tests', 'libemulated_monitor.so')  # the tests' monitor
PROBE = os.path.join(BUILD, 'win64', 'tests', 'win', 'probe.exe')  # the tests' window probe
DXVA2 = os.path.join(BUILD, 'win64', 'tests', 'win', 'dxva2.dll')  # the tests' monitors for Windows

SCREEN = (1920, 1080)  # the display of the launch runs
LAUNCH_RUNS = 25  # of each program
GUEST_LAUNCH_RUNS = 5  # emulated, each start takes seconds

PAINT_LINE = re.compile(r'^(\d+)x(\d+) paint (\S+) fills (\S+) ratio (\S+)$')
GDI_LEFT = re.compile(r'^gdi left after a paint: (\S+)')
PAINT_GOALS = {(1920, 1080): 1.5, (7680, 4320): 1.25}
# By yardstick, for the times and for the instructions counted; bench/README.md says why.
LAUNCH_GOALS = {'blank': 1.2, 'blank-text': 1.18}
INSTRUCTION_GOALS = {'blank': 1.19, 'blank-text': 1.17}
YARDSTICKS = ('blank', 'blank-text')
SIZE_GOAL_KIB = 48


class BenchSession(WineSession):
    def keep_server(self):
        """One Wine server, and with it the prefix's own services, for the whole session, as a
        desktop has them before any program starts: otherwise each start after a pause longer
        than the server's linger would pay for bringing them up again."""
        subprocess.run([WINESERVER, '-w'], env=self.env, timeout=60)
        server = self._spawn([WINESERVER, '-f', '-p'], env=self.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        time.sleep(1)
        if server.poll() is not None:
            raise RuntimeError('the Wine server did not stay up')


def machine():
    cpu = ''
    with open('/proc/cpuinfo') as info:
        for line in info:
            if line.startswith('model name'):
                cpu = line.split(':', 1)[1].strip()
                break
    wine = subprocess.run([WINE, '--version'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True).stdout.strip()
    return f'{cpu}, {os.cpu_count()} cores, {platform.system()} {platform.release()}, {wine}'


def load():
    return ' '.join(f'{value:.2f}' for value in os.getloadavg())


def yardsticks(blank, blank_text, title_probe):
    """The two yardsticks as launch.py starts them: (exe, probes)."""
    blank_at = launch.blank_probes(*SCREEN)
    return [(blank, blank_at), (blank_text, title_probe + blank_at)]


def launch_windows(session, program, probes, against):
    """The program's launch against the yardsticks: (program ms, [(yardstick, ms, ratio
    quartiles)], killed)."""
    program_ms, times, killed = launch.measure_against(session, program, probes, against, LAUNCH_RUNS)
    return program_ms, [(name, *timed) for name, timed in zip(YARDSTICKS, times)], killed


def launch_in_guest():
    """launch.measure of the 32-bit builds inside the emulated guest, against the blank program
    alone, as launch_windows gives it."""
    with GuestSession(*SCREEN) as guest:
        command = ['python3', f'{guest.put(HERE)}/guest_launch.py', guest.put(PROGRAM_32), guest.put(BLANK_32),
                   guest.put(PAINT_BENCH_32), str(GUEST_LAUNCH_RUNS)]
        answer = guest.request('run', argv=command, env=guest.env, timeout=1800)
    fields = answer['out'].split()
    if answer['code'] != 0 or fields[:1] != ['program']:
        raise RuntimeError(f'the launch measurement in the guest failed ({answer["code"]}): {answer["out"]}')
    ratios = (float(fields[7]), float(fields[5]), float(fields[8]))
    return float(fields[1]), [('blank', float(fields[3]), ratios)], int(fields[10])


def print_launch(name, launched, suffix=''):
    program_ms, against, killed = launched
    for yardstick, ms, (low, middle, high) in against:
        print(f'{name}{suffix} {program_ms:.1f} {yardstick}{suffix} {ms:.1f} ratio {middle:.3f} '
              f'(quartiles {low:.3f} {high:.3f})')
    if killed:
        print(f'{killed} of the {name}{suffix} runs had to be ended by a kill: they did not end on a click')


def ratio_goal(what, ratio, goal):
    return what, f'{ratio:.3f}', f'<= {goal}', ratio <= goal


def launch_goals(launched, builds):
    return [ratio_goal(f'launch to first paint, {builds}tavrel/{yardstick}', ratios[1], LAUNCH_GOALS[yardstick])
            for yardstick, _, ratios in launched[1]]


def instruction_goals(counted):
    program, counts = counted
    return [ratio_goal(f'launch instructions, tavrel/{yardstick}', program / count, INSTRUCTION_GOALS[yardstick])
            for yardstick, count in zip(YARDSTICKS, counts)]


def goals(paint_lines, launched, counted, launched_32, exe, gdi_left):
    """(what, figure, goal, met) for each goal of the benchmark; launched_32 is None where the
    32-bit program was timed in the emulated guest."""
    rows = size_goals(paint_lines, PAINT_LINE, PAINT_GOALS, 'paint/fills')
    rows += launch_goals(launched, '') + instruction_goals(counted)
    if launched_32 is not None:
        rows += launch_goals(launched_32, '32-bit ')
    kib = exe['stripped_bytes'] / 1024
    rows.append(('stripped 32-bit exe, icon in it', f'{kib:.1f} KiB', f'<= {SIZE_GOAL_KIB} KiB',
                 kib <= SIZE_GOAL_KIB and exe['icon']))
    rows.append(('imports', ' '.join(exe['non_system']) or 'system DLLs', 'system DLLs only', not exe['non_system']))
    rows.append(('GDI objects left by a paint', gdi_left, '0', gdi_left == '0'))
    return rows


def main():
    for path in (PROGRAM_32, PROGRAM_64, PAINT_BENCH, BLANK, BLANK_TEXT, BLANK_32, BLANK_TEXT_32, PAINT_BENCH_32,
                 WEB_PAGE, PATTERN_CHECK, EMULATED_MONITOR, PROBE, DXVA2):
        if not os.path.exists(path):
            sys.exit(f'bench: {path} is missing; run make build')

    win32, win32_why = win32_path()
    load_before = load()
    with BenchSession(*SCREEN) as session:
        session.keep_server()
        paint_report = session.run(PAINT_BENCH, timeout=900).splitlines()
        probes = launch.parse_probes(session.run(PAINT_BENCH, 'probes', *map(str, SCREEN)))
        title_probe = launch.parse_probes(session.run(PAINT_BENCH, 'title-probe', *map(str, SCREEN)))
        against = yardsticks(BLANK, BLANK_TEXT, title_probe)
        launched = launch_windows(session, PROGRAM_64, probes, against)
        counted = launch_instructions.measure(session, PROGRAM_64, probes, against)
        win_adjusted = win_auto_adjust_bench.measure(session, PROGRAM_64, PROBE, probes)
        if win32 == 'native':
            launched_32 = launch_windows(session, PROGRAM_32, probes,
                                         yardsticks(BLANK_32, BLANK_TEXT_32, title_probe))
        exe = footprint.inspect(PROGRAM_32, os.path.join(session.prefix, 'drive_c', 'windows', 'system32'))
    web_lines, web_goals = web_bench.measure(WEB_PAGE, PATTERN_CHECK)
    if win32 == 'emulated':
        launched_32 = launch_in_guest()
    raster_lines = linux_bench.raster(BUILD)
    linux_ms, linux_blank_ms, linux_ratios, linux_killed = linux_bench.launch_times(BUILD, PATTERN_CHECK, SCREEN,
                                                                                   LAUNCH_RUNS)
    export_lines = export_bench.export_lines(BUILD)
    export_files = export_bench.file_lines(BUILD)
    export_memory = export_bench.memory(BUILD)
    arm_lines = arm_bench.export_lines(BUILD)
    adjusted = auto_adjust_bench.measure(BUILD, SCREEN) if os.getuid() == 0 else None
    load_after = load()

    paint_lines = [line for line in paint_report if PAINT_LINE.match(line)]
    tile_lines = [line for line in paint_report if ' tile ' in line]
    gdi_lines = [line for line in paint_report if line.startswith('gdi ')]
    gdi_left = next((m.group(1) for m in map(GDI_LEFT.match, gdi_lines) if m), 'unknown')

    print(f'machine: {machine()}')
    print(f'load average before {load_before}, after {load_after}')
    print()
    print('paint into a 32-bit DIB section against the floor of bare fills (x86-64 under Wine), '
          'medians of interleaved rounds, ms')
    print(*paint_lines, sep='\n')
    print('the same paint against one tile fill of the whole surface; the first paint at each size, fonts new')
    print(*tile_lines, sep='\n')
    print('GDI objects, read off the handle table and counted at the drawing code\'s imports')
    print(*gdi_lines, sep='\n')
    print()
    print(f'launch to first paint on a {SCREEN[0]}x{SCREEN[1]} Xvfb with openbox, one Wine prefix, against the '
          f'blank program and the blank program that also draws the title, {LAUNCH_RUNS} interleaved rounds, medians, '
          f'ms; ratio: the median of the rounds\' ratios')
    print_launch('tavrel', launched)
    if win32 == 'native':
        print(f'the same for the 32-bit program and 32-bit yardsticks, under 32-bit Wine ({win32_why}), '
              f'{LAUNCH_RUNS} rounds')
    else:
        print(f'the same for the 32-bit program and a 32-bit blank in the emulated guest ({win32_why}), '
              f'timed inside it, {GUEST_LAUNCH_RUNS} runs each: emulated times, no goal')
    print_launch('tavrel', launched_32, '-32')
    print('launch to first paint in instructions of the program\'s own process, counted by callgrind to the moment '
          'the screen showed the paint (x86-64; load does not move them), millions')
    for yardstick, count in zip(YARDSTICKS, counted[1]):
        print(f'tavrel {counted[0]:.1f} {yardstick} {count:.1f} ratio {counted[0] / count:.3f}')
    print(win_auto_adjust_bench.heading())
    print(*win_auto_adjust_bench.lines(win_adjusted), sep='\n')
    print()
    print(f'footprint of {os.path.relpath(PROGRAM_32, SOURCE)}')
    print(f"size {exe['stripped_bytes']} bytes stripped ({exe['stripped_bytes'] / 1024:.1f} KiB), "
          f"icon {'included' if exe['icon'] else 'missing'}")
    print(f"imports {' '.join(exe['imports'])}")
    print()
    print(f'the web page in headless Chromium, navigation to the first exact frame against a blank page, '
          f'{web_bench.RUNS} interleaved runs each, medians, ms; ratio: the median of the pairs\' ratios')
    print(*web_lines, sep='\n')
    print()
    print('Linux: the raster into a 32-bit buffer against writing every pixel once (memset), release build, '
          'medians of interleaved rounds, ms')
    print(*raster_lines, sep='\n')
    print(f'Linux: start to first exact screen on a {SCREEN[0]}x{SCREEN[1]} Xvfb with openbox, against a blank SDL '
          f'program, {LAUNCH_RUNS} interleaved runs each, medians, ms; ratio: the median of the pairs\' ratios')
    low, middle, high = linux_ratios
    print(f'launch tavrel {linux_ms:.1f} blank {linux_blank_ms:.1f} ratio {middle:.3f} '
          f'(quartiles {low:.3f} {high:.3f})')
    if linux_killed:
        print(f'{linux_killed} of the runs had to be ended by a kill: they did not end on a click')
    print('Linux: the whole PNG export in the process (font, picture, encoding, file flushed and renamed) against '
          'writing the same finished bytes to a new file in the same folder, flushed and renamed the same way, '
          'medians of interleaved rounds, ms')
    print(*export_lines, sep='\n')
    print('Linux: the export\'s file against today\'s encoder\'s (libpng fed every row, level 6, Up), bytes')
    print(*export_files, sep='\n')
    print('Linux: one export by the program at each size, its peak resident memory (the kernel\'s account), '
          'its time and its file')
    print(*export_bench.memory_lines(export_memory), sep='\n')
    print(f'Linux on ARM: the PNG export at 1920x1080 by the arm64 and armhf builds under qemu-user against this '
          f'machine\'s, {arm_bench.RUNS} interleaved runs each, medians, ms; no goal: emulation dominates')
    print(*arm_lines, sep='\n')
    if adjusted:
        print(f'Linux --auto-adjust: from the first frame on a {SCREEN[0]}x{SCREEN[1]} Xvfb with openbox to the write '
              f'of 0x1E reaching an emulated monitor through the real ddcutil, the bus named by a connector or found '
              f'by ddcutil detect, ddcutil\'s capabilities cache empty or holding the monitor\'s, '
              f'{auto_adjust_bench.RUNS} runs each in turns, medians, ms; settling time '
              f'{auto_adjust_bench.SETTLE_MS} ms')
        print(*auto_adjust_bench.lines(adjusted), sep='\n')
    else:
        print('Linux --auto-adjust: not measured, it needs root for a mount namespace with emulated I2C buses')
    print()
    rows = goals(paint_lines, launched, counted, launched_32 if win32 == 'native' else None, exe,
                 gdi_left) + win_auto_adjust_bench.goals(win_adjusted) + web_goals + \
        linux_bench.goals(raster_lines, linux_ratios[1]) + \
        export_bench.goals(export_lines, export_files, export_memory) + \
        (auto_adjust_bench.goals(adjusted) if adjusted else [])
    width = max(len(row[0]) for row in rows)
    for what, figure, goal, met in rows:
        print(f"goal  {what:<{width}}  {figure:>12}  {goal:<17} {'met' if met else 'NOT MET'}")


if __name__ == '__main__':
    main()
