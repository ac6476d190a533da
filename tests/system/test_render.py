"""The drawing code, rendered off-screen under Wine, against the reference pixel by pixel."""
import os
import tempfile
import unittest

from common import WineSession, check_pattern, helper, keep


class RenderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(640, 480, window_manager=False).__enter__()
        cls.scratch = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.scratch.cleanup()

    def render(self, width, height):
        image = os.path.join(self.scratch.name, f'render-{width}x{height}.ppm')
        self.session.run(helper('render'), str(width), str(height), image)
        return image

    def test_matches_reference(self):
        for width, height in [(800, 600), (1024, 768)]:
            with self.subTest(size=f'{width}x{height}'):
                image = self.render(width, height)
                passed, report = check_pattern(image)
                if not passed:
                    report += '\nkept: ' + keep(image, os.path.basename(image))
                self.assertTrue(passed, report)

    def test_same_picture_twice(self):
        first = open(self.render(1021, 767), 'rb').read()
        second = open(self.render(1021, 767), 'rb').read()
        self.assertEqual(first, second)


if __name__ == '__main__':
    unittest.main()
