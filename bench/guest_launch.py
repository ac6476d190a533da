"""Launch to first paint of the 32-bit builds inside the emulated guest, where make bench
sends them when this kernel runs no 32-bit programs: launch.py's measurement, taken in the guest
against the guest's own X display, so that no serial line or screenshot adds to the times.

    python3 guest_launch.py PROGRAM BLANK PAINT_BENCH RUNS

The probe pixels come from the 32-bit paint_bench in the guest: the resolution text's pixel is
drawn with the guest's fonts, which need not be the host's.

Prints one line: program MS blank MS ratio R quartiles Q1 Q3 killed N
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import launch  # noqa: E402

WINE = '/usr/lib/wine/wine'
WINESERVER = '/usr/lib/wine/wineserver'


class GuestDisplay:
    """What launch.measure needs of a session, for the guest's display (DISPLAY is set)."""

    def __init__(self):
        self.display = os.environ['DISPLAY']
        size = subprocess.run(['xdpyinfo'], stdout=subprocess.PIPE, text=True, check=True).stdout
        dimensions = next(line.split()[1] for line in size.splitlines() if 'dimensions:' in line)
        self.width, self.height = (int(n) for n in dimensions.split('x'))

    def start(self, exe, **popen):
        return subprocess.Popen([WINE, exe], **popen)

    def click(self, button):
        subprocess.run(['xdotool', 'click', str(button)], check=True)


def main():
    program, blank, paint_bench, runs = sys.argv[1:]
    launch.FIRST_PAINT_TIMEOUT = 120  # an emulated start takes seconds
    display = GuestDisplay()
    # The Wine server and the prefix's services stay up throughout, as in the host's measurement.
    server = subprocess.Popen([WINESERVER, '-f', '-p'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        probes = subprocess.run([WINE, paint_bench, 'probes', str(display.width), str(display.height)],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=True).stdout
        program_ms, blank_ms, (low, middle, high), killed = launch.measure(
            display, program, launch.parse_probes(probes), blank, int(runs))
    finally:
        subprocess.run([WINESERVER, '-k'])
        server.wait()
    print(f'program {program_ms:.1f} blank {blank_ms:.1f} ratio {middle:.3f} quartiles {low:.3f} {high:.3f} '
          f'killed {killed}')


if __name__ == '__main__':
    main()
