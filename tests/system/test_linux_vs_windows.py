"""The Linux program beside the Windows program under Wine, on the same machine with the same
fonts: identical outside the text boxes, and each text's ink at the height and centre where the
Windows font mapper and DrawText put it.

The widths differ, by design. Both stretch the face to the average character width asked for,
measured by the face's average width: on Windows Times New Roman's xAvgCharWidth, 821 units of
2048, the weighted average of its lowercase advances. Wine takes the value from the table of the
face it finds, Liberation Serif, whose table (a later version) holds the plain average of every
glyph, 1163, and so draws its texts narrower than Windows by 821/1163. The Linux program works the
weighted average out from Liberation Serif's advances, 821, and draws them as wide as Windows
does; test_linux_vs_web holds it to the web page, which does the same."""
import unittest

from common import WineSession
from linux_run import LinuxPatternTestCase, XSession
from pattern_run import PatternTestCase
from screen_text import read_ppm, text_boxes, text_ink

SIZES = [(1024, 768), (1920, 1080)]
INK_SLACK = 3  # pixels a text's ink may lie from the Windows program's: its top, bottom and centre
# The Linux program's texts are 1163/821 times as wide as Wine's, less what rounding each advance
# to whole pixels takes at small sizes (1.32 to 1.36 at 1024x768): wider by a fifth at least.
WIDER_THAN_WINE = 1.2


def differences_outside(a, b, width, height, boxes):
    """Pixels that differ between two screens outside every text box."""
    count = 0
    for y in range(height):
        row = slice(3 * y * width, 3 * (y + 1) * width)
        if a[row] == b[row]:
            continue
        for x in range(width):
            at = 3 * (y * width + x)
            if a[at:at + 3] != b[at:at + 3] and not any(l <= x < r and t <= y < b_ for l, t, r, b_ in boxes):
                count += 1
    return count


class BesideWindowsTest(LinuxPatternTestCase):
    def linux_shot(self, width, height):
        with XSession(width, height) as session:
            self.session = session
            with self.running_pattern() as program:
                shot = self.screenshot('linux')
                self.assert_closes(program, session.key, 'a')
        return shot

    def windows_shot(self, width, height):
        with WineSession(width, height) as session:
            self.session = session
            with PatternTestCase.running_pattern(self) as program:
                shot = self.screenshot('windows')
                PatternTestCase.assert_closes(self, program, session.key, 'a')
        return shot

    def test_same_pattern_and_text_places(self):
        for width, height in SIZES:
            with self.case(f'{width}x{height}'):
                linux, windows = self.linux_shot(width, height), self.windows_shot(width, height)
                linux_pixels, windows_pixels = read_ppm(linux)[2], read_ppm(windows)[2]
                self.assertEqual(differences_outside(linux_pixels, windows_pixels, width, height,
                                                     list(text_boxes(width, height).values())), 0)
                on_linux, on_windows = text_ink(linux_pixels, width, height), text_ink(windows_pixels, width, height)
                faults = []
                for name in on_linux:
                    self.assertIsNotNone(on_windows[name], f'no {name} text from the Windows program')
                    self.assertIsNotNone(on_linux[name], f'no {name} text')
                    (left, top, right, bottom), (w_left, w_top, w_right, w_bottom) = on_linux[name], on_windows[name]
                    ratio = (right - left) / (w_right - w_left)
                    if max(abs(top - w_top), abs(bottom - w_bottom),
                           abs((left + right) - (w_left + w_right)) / 2) > INK_SLACK or ratio < WIDER_THAN_WINE:
                        faults.append(f'{name}: ink {on_linux[name]} on Linux, {on_windows[name]} on Windows, '
                                      f'widths {ratio:.3f} times')
                self.assertEqual(faults, [])


if __name__ == '__main__':
    unittest.main()
