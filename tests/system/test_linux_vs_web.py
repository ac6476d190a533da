"""The Linux program's texts beside the web page's, which sizes Times New Roman as Windows does
(its average character width 821 units of 2048): the PNG export's ink of the title, the label, the
caption and the value within a few pixels of the page's in headless Chromium, at several sizes.
Chromium draws its own glyphs (Skia over FreeType, positioned to fractions of a pixel), so the two
agree in size and place, not pixel for pixel."""
import unittest

import png_file
from screen_text import read_ppm, text_ink
from test_linux_png import export
from web_page import PAGE_URL, WebPageTestCase, size_text
from chromium_session import ChromiumSession  # noqa: E402  (common, imported above, puts scripts/ on the path)

WINDOWS = [(1024, 860), (1360, 860), (1920, 1167), (2560, 1527), (900, 1400)]  # CSS pixels at ratio 1, less the window's frame
INK_SLACK = 3  # pixels each edge of a text's ink box may lie from the page's


class BesideTheWebPageTest(WebPageTestCase):
    def test_the_texts_ink_where_the_page_inks_them(self):
        faults = []
        with ChromiumSession(screens=[(2600, 1500, 1)]) as browser:
            for window in WINDOWS:
                with self.subTest(window=size_text(*window)):
                    page = browser.open_page(PAGE_URL, *window)
                    drawn = self.wait_for_pattern(page)
                    shot = self.scratch_path(f'page-{size_text(*drawn)}.png')
                    page.screenshot(shot)
                    page.close()
                    image = self.scratch_path(f'export-{size_text(*drawn)}.png')
                    self.assertEqual(export('--png', image, '--size', size_text(*drawn)).returncode, 0)
                    on_page = text_ink(read_ppm(png_file.to_ppm(shot, shot + '.ppm'))[2], *drawn)
                    exported = text_ink(read_ppm(png_file.to_ppm(image, image + '.ppm'))[2], *drawn)
                    for name, box in exported.items():
                        self.assertIsNotNone(box, f'no {name} text in the image')
                        self.assertIsNotNone(on_page[name], f'no {name} text on the page')
                        if max(abs(a - b) for a, b in zip(box, on_page[name])) > INK_SLACK:
                            faults.append(f'{size_text(*drawn)} {name}: ink {box} in the image, '
                                          f'{on_page[name]} on the page')
        self.maxDiff = None
        self.assertEqual(faults, [])


if __name__ == '__main__':
    unittest.main()
