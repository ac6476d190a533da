"""The Linux program on screens of many sizes, each its own X screen, with openbox and with no
window manager at all: every pixel against the reference, the texts read back by OCR, the
cursor hidden, the window titled, carrying the icon and of a TrueColor visual, and a key ends it."""
import unittest

from linux_run import (LinuxPatternTestCase, XSession, expected_icon, window_icon, window_property,
                       window_visual_class)

SIZES = [
    # width, height, window manager
    (800, 600, True),
    (1021, 767, True),  # odd in both directions, no display mode at all
    (3840, 2160, True),
    (1021, 767, False),  # created at the display's size, as nothing will resize it
    (1280, 1024, False),
]


class ScreenSizeTest(LinuxPatternTestCase):
    def test_pattern_and_texts_at_each_size(self):
        icon = expected_icon()
        for width, height, window_manager in SIZES:
            name = f'{width}x{height}' + ('' if window_manager else '-no-wm')
            with self.case(name), XSession(width, height, window_manager=window_manager) as session:
                self.session = session
                with self.running_pattern() as program:
                    self.assert_reads(self.screenshot('texts'), {
                        'value': f'{width}x{height}', 'caption': 'Current Resolution is',
                        'title': 'Tavrel Pattern Version 2.00'})
                    self.assertIn('"Tavrel Pattern"', window_property(session, '_NET_WM_NAME'))
                    self.assertEqual(window_visual_class(session), 'TrueColor')
                    # Compared pixel for pixel: openbox gives a window without an icon one of its own.
                    self.assertTrue(window_icon(session) == icon, "the window does not carry the program's icon")
                    self.assert_closes(program, session.key, 'space')


if __name__ == '__main__':
    unittest.main()
