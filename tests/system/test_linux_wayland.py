"""The Linux program on Wayland: weston's output exact, pixel for pixel, and a key ends it, though
not a key held down from before it showed; on an output of scale 2, one pattern pixel per device
pixel and the device size in the text. The PNG export without --size takes the output's size in
device pixels and equals the screen."""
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
                self.assert_exact_on_wayland(session)
                if scale == 1:
                    self.assert_held_key_waits_for_a_new_press(env=session.wayland_env)


if __name__ == '__main__':
    unittest.main()
