"""The web page in Safari's engine: WebKit's GTK port (MiniBrowser, driven by WebKitWebDriver) on
X screens at GTK scales 1 and 2, windowed and in full screen, grabbed from the X framebuffer as a
person sees it. WebKit reports no devicePixelContentBoxSize, so the page sizes its canvas by its CSS
size times the ratio: the path these tests hold to the reference."""
import unittest

from common import SOURCE  # noqa: F401  (puts scripts/ on the path)
from web_page import FULL_SCREEN, HINT_SHOWN, PAGE_URL, WebPageTestCase, size_text
from webkit_session import WebKitSession
from x_display import XDisplay

# Device pixels and GTK's scale; the window's place and outer size in CSS pixels, on the screen.
SCREENS = [(1280, 800, 1), (2560, 1600, 2)]
WINDOW = (40, 30, 900, 560)
DEVICE_PIXEL_BOX = '"devicePixelContentBoxSize" in ResizeObserverEntry.prototype'
NOTICE_SECONDS = 10  # the browser's notice on entering full screen, if any, is given time to go


class WebKitTest(WebPageTestCase):
    def test_windowed_and_full_screen_at_scales_1_and_2(self):
        for width, height, scale in SCREENS:
            with self.subTest(scale=scale), XDisplay(width, height) as x, \
                    WebKitSession(x.display, scale) as browser:
                browser.set_window_rect(*WINDOW)
                browser.navigate(PAGE_URL)
                self.assertEqual(browser.evaluate('devicePixelRatio'), scale)
                self.assertFalse(browser.evaluate(DEVICE_PIXEL_BOX),
                                 'WebKit reports devicePixelContentBoxSize now: these tests no longer run the fallback')
                drawn = self.wait_for_pattern(browser)
                self.assert_screen_exact(x, f'webkit-window-{size_text(*drawn)}-at-{scale}', 10, drawn)

                x.click()
                self.assertTrue(browser.wait_for(FULL_SCREEN, 10), 'a click did not bring full screen')
                self.wait_for_pattern(browser, (width, height))
                self.assert_screen_exact(x, f'webkit-full-screen-{size_text(width, height)}-at-{scale}',
                                         NOTICE_SECONDS)
                x.key('a')
                self.assertTrue(browser.wait_for(f'!({FULL_SCREEN})', 10), 'a key did not leave full screen')
                self.assertTrue(browser.wait_for(HINT_SHOWN, 10), 'no hint on how to come back')


if __name__ == '__main__':
    unittest.main()
