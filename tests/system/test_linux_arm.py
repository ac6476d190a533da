"""The Linux program's ARM builds, those of the ARM packages, run here under qemu-user: the PNG export at a table of sizes against
this machine's program, and the arm64 program on private X servers, with and without a window
manager, exact against the reference and ended by a key."""
import os
import subprocess
import tempfile
import unittest

import png_file
from common import check_pattern, keep
from linux_builds import ARM64, ARMHF, HOST
from linux_run import LinuxPatternTestCase, XSession
from screen_text import read_ppm, text_boxes
from test_linux_png import no_display_env

# Debian 12's armhf FreeType (2.12.1) rounds glyph coverage otherwise than its amd64 and arm64 builds
# for larger glyphs: rendering Liberation Serif alone, with no code of ours, gives other bitmaps at
# most pixel sizes from 52 up, a level or two apart at the glyphs' edges. Stretched across as the
# pattern's texts are, the first sizes where an armhf image differs are 1680x1050 (2 pixels) and
# 1920x1080 (7), each by at most 2 levels; up to 1600x900 it is the same. Where it may differ the
# reference's blend check holds its text boxes instead.
SIZES = [
    # width, height, armhf gives amd64's very pixels
    (1, 1, True),  # the smallest
    (33, 17, True),  # no text at all
    (1021, 767, True),  # odd both ways
    (1366, 768, True),
    (1600, 900, True),  # the largest size measured the same
    (1920, 1080, False),
    (768, 1366, False),  # portrait: the fonts as tall as at 1366 lines
    (2560, 1440, False),
    (3840, 2160, False),
]


def export(build, path, width, height):
    """Runs build's program to write the pattern at that size; gives the finished process."""
    return subprocess.run(build.command() + ['--png', path, '--size', f'{width}x{height}'], env=no_display_env(),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300)


def outside_text_boxes(ppm):
    """A PPM's RGB bytes with its text boxes blanked."""
    width, height, pixels = read_ppm(ppm)
    pixels = bytearray(pixels)
    for left, top, right, bottom in text_boxes(width, height).values():
        for y in range(top, bottom):
            pixels[3 * (y * width + left):3 * (y * width + right)] = bytes(3 * (right - left))
    return pixels


class ExportTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix='tavrel-arm-')

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def image(self, build, width, height):
        """The PNG that build's program writes at that size, made once."""
        path = os.path.join(self.scratch.name, f'{build.architecture}-{width}x{height}.png')
        if not os.path.exists(path):
            result = export(build, path, width, height)
            self.assertEqual((result.returncode, result.stderr), (0, ''), f'{build.architecture} {width}x{height}')
        return path

    def test_each_size_as_this_machine_draws_it(self):
        for build in (ARM64, ARMHF):
            for width, height, armhf_same in SIZES:
                with self.subTest(f'{build.architecture} {width}x{height}'):
                    host, ours = self.image(HOST, width, height), self.image(build, width, height)
                    if build is ARM64 or armhf_same:
                        self.assert_same_pixels(host, ours)
                    else:
                        self.assert_same_outside_text_boxes(host, ours)

    def assert_same_pixels(self, host, ours):
        with open(host, 'rb') as a, open(ours, 'rb') as b:
            if a.read() == b.read():
                return  # the same file: the same pixels
        host_ppm, ours_ppm = to_ppm(host), to_ppm(ours)
        if read_ppm(host_ppm) != read_ppm(ours_ppm):
            self.fail(f'{os.path.basename(ours)}: other pixels than {HOST.architecture}\n'
                      f'kept: {keep(ours_ppm, os.path.basename(ours_ppm))}')

    def assert_same_outside_text_boxes(self, host, ours):
        host_ppm, ours_ppm = to_ppm(host), to_ppm(ours)
        passed, report = check_pattern(ours_ppm)
        kept = '' if passed else f'\nkept: {keep(ours_ppm, os.path.basename(ours_ppm))}'
        self.assertTrue(passed, report + kept)
        self.assertTrue(outside_text_boxes(host_ppm) == outside_text_boxes(ours_ppm),
                        f'{os.path.basename(ours)}: other pixels than {HOST.architecture} outside the text boxes')


def to_ppm(png):
    return png_file.to_ppm(png, os.path.splitext(png)[0] + '.ppm')


class Arm64ScreenTest(LinuxPatternTestCase):
    """X11 works over its socket under qemu-user as natively."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.command = ARM64.command()

    def test_pattern_with_and_without_a_window_manager(self):
        for width, height, window_manager in ((1920, 1080, True), (1021, 767, False)):
            name = f'arm64-{width}x{height}' + ('' if window_manager else '-no-wm')
            with self.case(name), XSession(width, height, window_manager=window_manager) as session:
                self.session = session
                with self.running_pattern() as program:
                    self.assert_closes(program, session.key, 'space')


if __name__ == '__main__':
    unittest.main()
