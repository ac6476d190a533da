"""The Linux program beside the Windows program under Wine, on the same machine with the same
fonts: identical outside the text boxes, and each text's ink within a few pixels of where the
Windows font mapper and DrawText put it."""
import os
import subprocess
import unittest

from common import PATTERN_CHECK, WineSession
from linux_run import LinuxPatternTestCase, XSession
from pattern_run import PatternTestCase
from screen_text import NESTED, read_ppm, text_boxes

SIZES = [(1024, 768), (1920, 1080)]
INK_SLACK = 3  # pixels each edge of a text's ink box may lie from the Windows program's


def ink_box(pixels, reference, width, box, blank):
    """(left, top, right, bottom) of the pixels in box, outside the blank boxes, that differ from
    the reference; None when there are none."""
    left, top, right, bottom = box
    found = None
    for y in range(top, bottom):
        start = 3 * (y * width + left)
        if pixels[start:3 * (y * width + right)] == reference[start:3 * (y * width + right)]:
            continue
        for x in range(left, right):
            at = 3 * (y * width + x)
            if pixels[at:at + 3] == reference[at:at + 3] or any(l <= x < r and t <= y < b for l, t, r, b in blank):
                continue
            found = (x, y, x + 1, y + 1) if found is None else (
                min(found[0], x), min(found[1], y), max(found[2], x + 1), max(found[3], y + 1))
    return found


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
                reference_path = os.path.join(self.scratch.name, 'reference.ppm')
                subprocess.run([PATTERN_CHECK, '--reference', str(width), str(height), reference_path], check=True)
                reference = read_ppm(reference_path)[2]
                linux_pixels, windows_pixels = read_ppm(linux)[2], read_ppm(windows)[2]
                boxes = text_boxes(width, height)

                self.assertEqual(differences_outside(linux_pixels, windows_pixels, width, height,
                                                     list(boxes.values())), 0)
                faults = []
                for name, box in boxes.items():
                    blank = [boxes[inner] for inner in NESTED.get(name, ())]
                    on_linux = ink_box(linux_pixels, reference, width, box, blank)
                    on_windows = ink_box(windows_pixels, reference, width, box, blank)
                    self.assertIsNotNone(on_windows, f'no {name} text from the Windows program')
                    self.assertIsNotNone(on_linux, f'no {name} text')
                    if max(abs(a - b) for a, b in zip(on_linux, on_windows)) > INK_SLACK:
                        faults.append(f'{name}: ink {on_linux} on Linux, {on_windows} on Windows')
                self.assertEqual(faults, [])


if __name__ == '__main__':
    unittest.main()
