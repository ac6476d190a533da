"""The display mode changes while the pattern is up: the next paint draws the new size throughout,
the resolution text included. Xvfb has one fixed mode, so this screen is Xtigervnc's, which
changes modes through RandR; Wine follows and resizes the full-screen window with it. For the
x86-64 build and, where this kernel runs 32-bit programs, the 32-bit program that ships."""
import unittest

from common import WineSession, helper, keep, wait_for
from pattern_run import PatternTestCase, covers_screen, on_32_bit, probe
from screen_text import read_texts

START = (1024, 768)

MODE_CHANGES = [
    # new mode, the probe's command that brings about the next paint
    ((800, 600), ['repaint', '1']),
    # Growing, Wine resizes the window but keeps its drawing surface at the old size, so even a
    # full repaint reaches the old area only; reshaping the window makes the surface anew.
    ((1280, 1024), ['reshape']),
]


class ModeChangeTest(PatternTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session = WineSession(*START, resizable=True).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        super().tearDownClass()

    def test_next_paint_uses_new_mode(self):
        session = self.session
        for (width, height), paint in MODE_CHANGES:
            with self.case(f'{width}x{height}'):
                session.resize(*START)
                with self.running_pattern() as program:
                    session.resize(width, height)
                    self.assertTrue(wait_for(lambda: covers_screen(probe(session), session), 10),
                                    f'the window does not follow the mode: {probe(session)}')
                    session.run(helper('probe'), *paint)
                    shot = self.assert_screen_exact('new-mode', wait=5)
                    value = read_texts(shot, ['value'])['value']
                    if value != f'{width}x{height}':
                        self.fail(f'the resolution reads {value!r}\nkept: {keep(shot, self.shot_name("new-mode"))}')
                    self.assert_closes(program, session.key, 'a')


ModeChangeTestOn32Bit = on_32_bit(ModeChangeTest)


if __name__ == '__main__':
    unittest.main()
