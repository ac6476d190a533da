"""The real program on screens of many sizes, each its own X screen: every pixel against the
reference, the texts read back by OCR, the window over the whole screen and the cursor hidden."""
import shutil
import tempfile
import unittest

from common import WineSession, keep
from pattern_run import PatternTestCase, probe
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


if __name__ == '__main__':
    unittest.main()
