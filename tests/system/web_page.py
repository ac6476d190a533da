"""The web page under test: where the build put it, what it reports, and its screenshots checked
against the reference as the programs' screens are."""
import os
import tempfile
import unittest

import png_file
from common import BUILD, check_pattern, keep, wait_for
from screen_text import read_ppm, read_texts

WEB_DIR = os.environ.get('TAVREL_WEB_DIR') or os.path.join(BUILD, 'web')
PAGE = os.path.join(WEB_DIR, 'tavrel.html')
PAGE_URL = 'file://' + PAGE

# What the page has drawn last: the pattern's size in device pixels, "WxH".
PATTERN_SIZE = 'document.getElementById("pattern")?.dataset.pattern'
FULL_SCREEN = 'document.fullscreenElement !== null'
HINT_SHOWN = '!document.getElementById("hint").hidden'
CURSOR = 'getComputedStyle(document.getElementById("pattern")).cursor'


def size_text(width, height):
    return f'{width}x{height}'


def ppm_size(ppm):
    with open(ppm, 'rb') as image:
        _, width, height = image.read(64).split()[:3]  # P6 WIDTH HEIGHT, as ImageMagick writes it
    return int(width), int(height)


def find_pattern(ppm, width, height):
    """(left, top) of a pattern of that size on a screenshot, found by the start of its third row
    (the frame's two white pixels, then the checkerboard from its dark cyan) under two rows of
    white, or None where none shows."""
    screen_width, screen_height, pixels = read_ppm(ppm)
    stride, white = 3 * screen_width, b'\xff' * 3 * width
    third_row = b'\xff' * 6 + b'\x00\x80\x80\x00\x00\x00' * 4
    for top in range(screen_height - height + 1):
        start = (top + 2) * stride
        at = pixels.find(third_row, start, start + stride)
        while at >= 0:
            if (at - start) % 3 == 0 and pixels[at - 2 * stride:at - 2 * stride + 3 * width] == white \
                    and pixels[at - stride:at - stride + 3 * width] == white:
                return (at - start) // 3, top
            at = pixels.find(third_row, at + 1, start + stride)
    return None


class WebPageTestCase(unittest.TestCase):
    """Checks screenshots of the page; failing ones are kept in the test artifacts."""

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(PAGE):
            raise unittest.SkipTest(f'{PAGE} is missing; run make web')
        cls.scratch = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def scratch_path(self, name):
        return os.path.join(self.scratch.name, name)

    def assert_exact(self, image, name, size=None, read_value=True):
        """The image (PNG or PPM), cut to size if given, is the pattern exactly, and its
        resolution text reads as its size."""
        ppm = self.scratch_path(name + '.ppm')
        if image.endswith('.png'):
            png_file.to_ppm(image, ppm, size)
        else:
            ppm = image
        width, height = ppm_size(ppm)
        if size:
            self.assertEqual((width, height), tuple(size), f'{name}: the image is smaller than the pattern')
        passed, report = check_pattern(ppm)
        if not passed:
            self.fail(f'{name}: {report}\nkept: {keep(ppm, name + ".ppm")}')
        if read_value:
            read = read_texts(ppm, ['value'])['value']
            if read != f'{width}x{height}':
                self.fail(f'{name}: the resolution reads {read!r}\nkept: {keep(ppm, name + ".ppm")}')
        return ppm

    def assert_screen_exact(self, x, name, wait, size=None):
        """The X screen shows the pattern exactly within wait seconds, its resolution read back;
        size: the pattern is a part of the screen of that size, wherever it shows (a page in a
        browser's window)."""
        shot = self.scratch_path(name + '-screen.ppm')
        pattern = self.scratch_path(name + '.ppm') if size else shot

        def exact():
            x.screenshot(shot)
            at = find_pattern(shot, *size) if size else (0, 0)
            if size and at:
                png_file.to_ppm(shot, pattern, size, at)
            return at and check_pattern(pattern)[0]

        if not wait_for(exact, wait, interval=0.3):
            if size and not find_pattern(shot, *size):
                self.fail(f'{name}: no {size_text(*size)} pattern on the screen\nkept: {keep(shot, name + ".ppm")}')
            self.fail(f'{name}: {check_pattern(pattern)[1]}\nkept: {keep(pattern, name + ".ppm")}')
        self.assert_exact(pattern, name)

    def wait_for_pattern(self, page, size=None):
        """Waits until the page has drawn (the given size, if any) and shown it; returns its size."""
        want = size_text(*size) if size else None
        drawn = page.wait_for(f'{PATTERN_SIZE} === "{want}" && {PATTERN_SIZE}' if want else PATTERN_SIZE, 20)
        self.assertTrue(drawn, f'the page did not draw {want or "anything"}: it shows '
                               f'{page.evaluate(PATTERN_SIZE)}')
        page.settle()
        return tuple(map(int, drawn.split('x')))

    def assert_page_exact(self, page, name, size=None, read_value=True):
        """The page's viewport is the pattern it says it drew; size: the part that must be (the
        screen, in full screen). A window that is still changing size is given a few frames."""
        shot = self.scratch_path(name + '.png')
        for _ in range(20):
            drawn = self.wait_for_pattern(page, size)
            page.screenshot(shot)
            if size or png_file.size(shot) == drawn:
                break
        return self.assert_exact(shot, name, drawn, read_value)
