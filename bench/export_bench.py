"""The Linux program's PNG export: the whole export against writing its finished bytes the same
way (png_bench), its files beside today's encoder's, and the peak resident memory of the program
writing large images."""
import os
import re
import subprocess
import tempfile
import time

from goals import size_goals

EXPORT_LINE = re.compile(r'^(\d+)x(\d+) export (\S+) write (\S+) ratio (\S+)$')
EXPORT_GOALS = {(7680, 4320): 4, (65535, 65535): 4}
FILE_LINE = re.compile(r'^(\d+)x(\d+) file (\d+) today (\d+) ratio (\S+)$')
FILE_GOALS = {(1920, 1080): 1.25, (7680, 4320): 1.25, (65535, 65535): 1.25}
MEMORY_SIZES = [(16384, 16384), (65535, 65535)]
MEMORY_GOAL_MIB = 64


def png_bench(build, *args):
    """png_bench's output, its files written in a scratch folder beside the build."""
    with tempfile.TemporaryDirectory(dir=build) as scratch:
        return subprocess.run([os.path.join(build, 'linux', 'bench', 'png_bench'), scratch, *args],
                              stdout=subprocess.PIPE, text=True, check=True, timeout=1800).stdout.splitlines()


def export_lines(build):
    return [line for line in png_bench(build) if EXPORT_LINE.match(line)]


def file_lines(build):
    return [line for line in png_bench(build, 'sizes') if FILE_LINE.match(line)]


def memory(build):
    """(width, height, peak RSS MiB, seconds, bytes) of one export at each of MEMORY_SIZES. GNU
    time reads the peak off the kernel's account of its own child: a child of this Python process
    would inherit Python's own peak through fork and exec."""
    program = os.path.join(build, 'linux', 'linux', 'tavrel')
    rows = []
    with tempfile.TemporaryDirectory(dir=build) as scratch:
        path, report = os.path.join(scratch, 'large.png'), os.path.join(scratch, 'time.txt')
        for width, height in MEMORY_SIZES:
            start = time.monotonic()
            subprocess.run(['/usr/bin/time', '-f', '%M', '-o', report, program, '--png', path,
                            '--size', f'{width}x{height}'], check=True, timeout=1800)
            seconds = time.monotonic() - start
            with open(report) as kib:
                rows.append((width, height, int(kib.read().split()[-1]) / 1024, seconds, os.path.getsize(path)))
    return rows


def memory_lines(rows):
    return [f'png {w}x{h} peak-rss {mib:.1f} MiB time {seconds:.2f} s file {size / 1e6:.2f} MB'
            for w, h, mib, seconds, size in rows]


def goals(lines, files, memory_rows):
    rows = size_goals(lines, EXPORT_LINE, EXPORT_GOALS, 'PNG export/write')
    rows += size_goals(files, FILE_LINE, FILE_GOALS, 'PNG file/today\'s')
    for width, height, mib, _, _ in memory_rows:
        rows.append((f'PNG export peak RSS at {width}x{height}', f'{mib:.1f} MiB', f'<= {MEMORY_GOAL_MIB} MiB',
                     mib <= MEMORY_GOAL_MIB))
    return rows
