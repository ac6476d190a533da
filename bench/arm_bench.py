"""The ARM builds' PNG export (`make cross`) under qemu-user against this machine's program: what the
target costs here, with no goal, as emulation dominates it."""
import os
import statistics
import subprocess
import tempfile
import time

SIZE = (1920, 1080)
RUNS = 5  # of each program, interleaved
EMULATORS = {'arm64': 'qemu-aarch64', 'armhf': 'qemu-arm'}


def export_ms(command, path):
    start = time.monotonic()
    subprocess.run(command + ['--png', path, '--size', '{}x{}'.format(*SIZE)], check=True, timeout=300,
                   stdout=subprocess.DEVNULL)
    return (time.monotonic() - start) * 1000


def export_lines(build):
    """A line for each ARM architecture: its export and this machine's, medians of interleaved
    runs, and their ratio."""
    native = [os.path.join(build, 'linux', 'linux', 'tavrel')]
    lines = []
    with tempfile.TemporaryDirectory(dir=build) as scratch:
        path = os.path.join(scratch, 'pattern.png')
        for architecture, emulator in EMULATORS.items():
            emulated = [emulator, '-L', '/', os.path.join(build, f'linux-{architecture}', 'linux', 'tavrel')]
            pairs = [(export_ms(emulated, path), export_ms(native, path)) for _ in range(RUNS)]
            arm, host = statistics.median(a for a, _ in pairs), statistics.median(h for _, h in pairs)
            lines.append(f'{architecture} {SIZE[0]}x{SIZE[1]} png-under-qemu {arm:.1f} native {host:.1f} '
                         f'ratio {arm / host:.1f}')
    return lines
