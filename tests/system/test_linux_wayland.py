"""The Linux program on Wayland: weston's output exact, pixel for pixel, and a key ends it; on an
output of scale 2, one pattern pixel per device pixel and the device size in the text."""
import unittest

from linux_run import LinuxPatternTestCase
from weston_session import WestonSession

OUTPUTS = [
    # logical size, scale
    ((1024, 768), 1),
    ((800, 600), 2),  # a HiDPI laptop's 1600x1200
]


class WaylandTest(LinuxPatternTestCase):
    def test_exact_in_device_pixels(self):
        for (width, height), scale in OUTPUTS:
            with self.case(f'scale-{scale}'), WestonSession(width, height, scale) as session:
                self.session = session
                session.width, session.height = session.device  # what the screenshots show
                with self.running_pattern(env=session.wayland_env) as program:
                    self.assert_reads(self.screenshot('texts'), {'value': '{}x{}'.format(*session.device)})
                    self.assert_closes(program, session.key, 'a')


if __name__ == '__main__':
    unittest.main()
