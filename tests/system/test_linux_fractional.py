"""The Linux program on Wayland at fractional scales, under KDE's compositor (kwin_wayland, where
SDL 2.26 draws the output's native mode and maps it onto the output with wp_viewporter): exact
in device pixels at 125, 150 and 175 % on outputs of two sizes, one whose device size is
rounded, the device size in the text, and a key ends it. The PNG export without --size takes
that size and equals the screen."""
import unittest

from kwin_session import KWinSession
from linux_run import LinuxPatternTestCase

# logical size, scale: the device size is each side times the scale, rounded
OUTPUTS = [
    ((1024, 768), 1.25),  # 1280x960
    ((800, 600), 1.25),   # 1000x750
    ((1024, 768), 1.5),   # 1536x1152
    ((911, 512), 1.5),    # 1367x768: a 1366x768 panel's 910.67 logical pixels, rounded
    ((1024, 768), 1.75),  # 1792x1344
    ((800, 600), 1.75),   # 1400x1050
]


class FractionalScaleTest(LinuxPatternTestCase):
    def test_exact_in_device_pixels(self):
        for (width, height), scale in OUTPUTS:
            with self.case(f'{width}x{height}-at-{scale}'), KWinSession(width, height, scale) as session:
                self.assert_exact_on_wayland(session)


if __name__ == '__main__':
    unittest.main()
