"""The Linux program on GNOME's desktop (mutter 43, mutter_session.py), started as the desktop
starts a program: WAYLAND_DISPLAY and XWayland's DISPLAY both set, nothing else named. It is a
Wayland client, exact in device pixels at 1, 2 and two fractional scales in mutter's logical
layout (where XWayland's screen is smaller than the monitor and mutter scales its picture up), the
device size in the text, and a key ends it; the PNG export without --size takes that size and
equals the screen. Under XWayland (SDL_VIDEODRIVER=x11), whose KeymapNotify lists no key held from
before, a key held from before it showed ends it only once pressed again."""
import unittest

from linux_run import LinuxPatternTestCase, program_env
from mutter_session import MutterSession

OUTPUTS = [
    # the monitor's mode, the scale asked for (mutter takes the nearest it offers for the mode)
    ((1024, 768), 1),
    ((1600, 1200), 2),      # a HiDPI laptop's 800x600 logical pixels
    ((1536, 1152), 1.5),    # 1024x768 logical pixels
    ((1280, 960), 1.25),    # 1024x768 logical pixels
]


class MutterTest(LinuxPatternTestCase):
    def test_a_wayland_client_exact_in_device_pixels(self):
        for (width, height), scale in OUTPUTS:
            with self.case(f'{width}x{height}-at-{scale}'), MutterSession(width, height, scale) as session:
                self.assertAlmostEqual(session.scale, scale, delta=0.01)
                self.assert_exact_on_wayland(session)

    def test_a_key_held_from_before_under_xwayland(self):
        with MutterSession(1024, 768) as session:
            self.session = session
            self.assert_held_key_waits_for_a_new_press(env=program_env(session, SDL_VIDEODRIVER='x11'))


if __name__ == '__main__':
    unittest.main()
