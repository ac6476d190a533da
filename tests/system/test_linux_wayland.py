"""The Linux program on Wayland: weston's output exact, pixel for pixel, and a key ends it, though
not a key held down from before it showed; on an output of scale 2, one pattern pixel per device
pixel and the device size in the text. The PNG export without --size takes the output's size in
device pixels and equals the screen."""
import os
import subprocess
import unittest

import png_file
from linux_run import PROGRAM, LinuxPatternTestCase
from screen_text import read_ppm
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
                    shot = self.screenshot('texts')
                    self.assert_reads(shot, {'value': '{}x{}'.format(*session.device)})
                    self.assert_closes(program, session.key, 'a')
                png = os.path.join(self.scratch.name, f'scale-{scale}.png')
                result = subprocess.run([PROGRAM, '--png', png], env=session.wayland_env, stderr=subprocess.PIPE,
                                        text=True, timeout=60)
                self.assertEqual((result.returncode, result.stderr), (0, ''))
                self.assertEqual(png_file.size(png), session.device)
                self.assertTrue(read_ppm(png_file.to_ppm(png, png + '.ppm')) == read_ppm(shot),
                                'the exported image is not the screen')
                if scale == 1:
                    self.assert_held_key_waits_for_a_new_press(env=session.wayland_env)


if __name__ == '__main__':
    unittest.main()
