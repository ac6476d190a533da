"""The real program on screens of many sizes, each its own X screen: every pixel against the
reference, the texts read back by OCR, the window over the whole screen and the cursor hidden.
For the x86-64 build and, where this kernel runs 32-bit programs, the 32-bit program that ships,
which must then put the very same bytes on the screen as the x86-64 build."""
import shutil
import tempfile
import unittest

from common import PROGRAM_32, PROGRAM_64, WIN32_PATH, WIN32_WHY, WineSession, keep
from pattern_run import PatternTestCase, on_32_bit, probe
from screen_text import read_texts

SIZES = [
    (640, 480),
    (800, 600),
    (1024, 768),
    (1280, 1024),  # 5:4
    (1920, 1080),  # wide
    (3840, 2160),  # 4K
    (1021, 767),  # odd in both directions, no display mode at all
]


class ScreenSizeTest(PatternTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # One prefix for every size: built once, each size still gets a fresh X screen and wineserver.
        cls.prefix = tempfile.mkdtemp(prefix='tavrel-wine-')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)
        super().tearDownClass()

    def test_pattern_and_texts_at_each_size(self):
        for width, height in SIZES:
            with self.case(f'{width}x{height}'), WineSession(width, height, prefix=self.prefix) as session:
                self.session = session
                self.assertEqual(probe(session)['cursor'], '1', 'no cursor to hide before the program starts')
                with self.running_pattern() as program:
                    shot = self.screenshot('texts')
                    read = read_texts(shot, ['value', 'caption', 'title'])
                    if read != {'value': f'{width}x{height}', 'caption': 'Current Resolution is',
                                'title': 'Tavrel Pattern Version 2.00'}:
                        self.fail(f'read {read}\nkept: {keep(shot, self.shot_name("texts"))}')
                    self.assert_closes(program, session.key, 'space')


ScreenSizeTestOn32Bit = on_32_bit(ScreenSizeTest)

SAME_SCREEN_SIZES = [(800, 600), (1920, 1080)]
BUILDS = [('x86-64', PROGRAM_64), ('32-bit', PROGRAM_32)]


@unittest.skipUnless(WIN32_PATH == 'native', f'the 32-bit program takes the {WIN32_PATH} path here, {WIN32_WHY}')
class BuildsAgreeTest(PatternTestCase):
    """The two builds, one after the other on the same screen: the same bytes to the last pixel,
    glyphs included."""

    def test_same_screen_from_both_builds(self):
        for width, height in SAME_SCREEN_SIZES:
            with self.case(f'{width}x{height}'), WineSession(width, height) as session:
                self.session = session
                screens = {}
                for build, self.program in BUILDS:
                    with self.running_pattern() as program:
                        screens[build] = self.screenshot(build)
                        self.assert_closes(program, session.key, 'space')
                with open(screens['x86-64'], 'rb') as wide, open(screens['32-bit'], 'rb') as narrow:
                    if wide.read() != narrow.read():
                        self.fail('the 32-bit build\'s screen differs from the x86-64 build\'s\nkept: '
                                  + ' '.join(keep(shot, self.shot_name(build)) for build, shot in screens.items()))


if __name__ == '__main__':
    unittest.main()
