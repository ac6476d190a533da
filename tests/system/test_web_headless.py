"""The web page in headless Chromium at several device pixel ratios: every pixel against the
reference in windows of two sizes and in full screen, the resolution read back by OCR; a canvas
sized in CSS pixels shown to fail; a move to a screen of another ratio; nothing fetched; the keys
and clicks that enter and leave full screen, and the keys that do not, the Linux program's; the
headless runner of make run-web."""
import functools
import http.server
import os
import re
import subprocess
import threading
import unittest

import png_file
from common import SOURCE, check_pattern, keep
from chromium_session import ChromiumSession, poll  # noqa: E402  (common puts scripts/ on the path)
from web_page import (CURSOR, FULL_SCREEN, HINT_SHOWN, PAGE, PAGE_URL, PATTERN_SIZE, WEB_DIR, WebPageTestCase,
                      size_text)

# Device pixels and ratio. 1366x768 at 1.25 is no whole number of CSS pixels: headless Chromium
# rounds the screen up to 1093x615 and makes its full-screen window 1368x770, whose top left
# 1366x768 must be the pattern (test_web_headed has a real screen of that size). The windows are
# CSS pixels, and the odd one is no whole number of device pixels at 1.25 and 1.5.
SCREENS = [
    (1920, 1080, 1),
    (1280, 800, 1.25),
    (1366, 768, 1.25),
    (1920, 1080, 1.5),
    (2560, 1440, 2),
]
WINDOWS = [(900, 560), (777, 501)]


class ScalesTest(WebPageTestCase):
    def test_windows_and_full_screen_at_each_scale(self):
        for width, height, ratio in SCREENS:
            with self.subTest(ratio=ratio), ChromiumSession(screens=[(width, height, ratio)]) as browser:
                pages = [browser.open_page(PAGE_URL, *window) for window in WINDOWS]
                for page, window in zip(pages, WINDOWS):
                    # OCR takes its time: the first window's text is read, the others' checked by pixels.
                    self.assert_page_exact(page, f'window-{size_text(*window)}-at-{ratio}',
                                           read_value=page is pages[0])
                page = pages[0]
                page.click()
                self.assertTrue(page.wait_for(FULL_SCREEN, 10), 'a click did not bring full screen')
                self.assert_page_exact(page, f'full-screen-{size_text(width, height)}-at-{ratio}', (width, height))

    def test_a_canvas_sized_in_css_pixels_fails_at_1_25(self):
        # What the usual pages do: one canvas pixel per CSS pixel, which the browser then scales.
        with open(PAGE) as source:
            page_text = source.read()
        exact_line = 'deviceSize = [device.inlineSize, device.blockSize];'
        self.assertEqual(page_text.count(exact_line), 1, 'the page no longer sizes its canvas as the mutation expects')
        mutated = self.scratch_path('css-pixels.html')
        with open(mutated, 'w') as out:
            out.write(page_text.replace(
                exact_line, 'deviceSize = [Math.round(entry.contentRect.width), Math.round(entry.contentRect.height)];'))

        with ChromiumSession(screens=[(1366, 768, 1.25)]) as browser:
            page = browser.open_page('file://' + mutated, *WINDOWS[0])
            self.assertTrue(page.wait_for(PATTERN_SIZE, 20))
            page.settle()
            shot, ppm = self.scratch_path('css-pixels.png'), self.scratch_path('css-pixels.ppm')
            page.screenshot(shot)
        png_file.to_ppm(shot, ppm)
        passed, report = check_pattern(ppm)
        mismatches = int(re.search(r'(\d+) pixels differ', report)[1])
        if passed or mismatches < 10000:
            self.fail(f'the check let a CSS-pixel canvas through: {report}\nkept: {keep(ppm, "css-pixels.ppm")}')


class OneBrowserTest(WebPageTestCase):
    """Cases that share one browser with two screens, at ratios 1 and 2."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.browser = ChromiumSession(screens=[(1920, 1080, 1), (2560, 1440, 2)]).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        super().tearDownClass()

    def test_redraws_on_a_screen_of_another_ratio(self):
        page = self.browser.open_page(PAGE_URL, *WINDOWS[0])
        try:
            # The second screen starts right of the first's 1920 CSS pixels.
            for left, ratio in ((100, 1), (2000, 2), (100, 1)):
                with self.subTest(ratio=ratio):
                    page.set_window_bounds(left=left, top=50, width=WINDOWS[0][0], height=WINDOWS[0][1])
                    self.assertTrue(page.wait_for(f'devicePixelRatio === {ratio}', 10),
                                    f'the window did not reach the screen of ratio {ratio}')
                    self.assert_page_exact(page, f'moved-to-ratio-{ratio}')
        finally:
            page.close()

    def test_fetches_nothing_from_a_file_or_a_server(self):
        server = http.server.ThreadingHTTPServer(
            ('127.0.0.1', 0), functools.partial(QuietHandler, directory=WEB_DIR))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            served = f'http://127.0.0.1:{server.server_address[1]}/{os.path.basename(PAGE)}'
            for url in (PAGE_URL, served):
                with self.subTest(url=url):
                    page = self.browser.open_page('about:blank', *WINDOWS[1])
                    try:
                        page.send('Network.enable')
                        page.navigate(url)
                        self.assert_page_exact(page, 'served' if url == served else 'file', read_value=False)
                        requests = [event['request']['url']
                                    for event in self.browser.events('Network.requestWillBeSent', page.session)]
                        self.assertEqual(requests, [url])
                    finally:
                        page.close()
        finally:
            server.shutdown()
            server.server_close()

    def test_keys_and_clicks_enter_and_leave_full_screen(self):
        page = self.browser.open_page(PAGE_URL, *WINDOWS[0])
        try:
            self.wait_for_pattern(page)
            self.assertEqual(page.evaluate(CURSOR), 'none', 'the cursor shows over the pattern')
            self.assertFalse(page.evaluate(HINT_SHOWN), 'the hint shows before full screen was ever left')
            steps = [
                ('left click', lambda: page.click(button='left'), True),
                ('letter key', lambda: page.key('a', 'KeyA', 65), False),
                ('right click', lambda: page.click(button='right'), True),
                ('right click', lambda: page.click(button='right'), False),
                ('Space', lambda: page.key(' ', 'Space', 32), True),
                ('left click', lambda: page.click(button='left'), False),
            ]
            for what, act, full in steps:
                with self.subTest(what=what, full_screen=full):
                    act()
                    self.assertTrue(page.wait_for(FULL_SCREEN if full else f'!({FULL_SCREEN})', 10),
                                    f'a {what} did not {"enter" if full else "leave"} full screen')
                    self.assertTrue(page.wait_for(f'{HINT_SHOWN} === {str(not full).lower()}', 10),
                                    'the hint on how to come back')
            for what, act in (('Shift alone', lambda: page.key('Shift', 'ShiftLeft', 16)),
                              ('PrintScreen', lambda: page.key('PrintScreen', 'PrintScreen', 44)),
                              ('AltGr as a key of its own', lambda: page.key('AltGraph', '', 225)),
                              ('middle click', lambda: page.click(button='middle'))):
                with self.subTest(what=what):
                    act()
                    self.assertIsNone(poll(lambda: page.evaluate(FULL_SCREEN), 0.5), f'{what} brought full screen')
            self.assertEqual(page.evaluate(CURSOR), 'none', 'the cursor shows over the pattern')
        finally:
            page.close()


class KeptKeysTest(unittest.TestCase):
    def test_the_page_keeps_the_keys_the_linux_program_keeps(self):
        with open(os.path.join(SOURCE, 'linux', 'kept_keys.h')) as table:
            program = re.findall(r'\{"(\w+)", SDL_SCANCODE_\w+, KEY_\w+\}', table.read())
        with open(os.path.join(SOURCE, 'web', 'tavrel.js')) as script:
            page = re.findall(r"'(\w+)'", re.search(r'KEPT_CODES = \[(.*?)\];', script.read(), re.S)[1])
        self.assertTrue(program, 'no DOM codes found in linux/kept_keys.h')
        self.assertEqual(page, program)


class RunnerTest(WebPageTestCase):
    """scripts/run-web with no display, as make run-web runs it."""

    def run_web(self, *screen):
        env = {name: value for name, value in os.environ.items() if name not in ('DISPLAY', 'WAYLAND_DISPLAY')}
        return subprocess.run([os.path.join(SOURCE, 'scripts', 'run-web'), WEB_DIR, self.scratch.name, *screen],
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)

    def test_saves_the_screen_exact_where_the_full_screen_window_is_larger(self):
        run = self.run_web('1366x768', '1.25')
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        # What each size is, that the page drew.
        self.assertRegex(run.stdout, r"in the browser's window, before full screen, the page drew \d+x\d+; "
                                     r'in full screen, 1366x768 \(its full-screen window is \d+x\d+ pixels\)')
        self.assert_exact(self.scratch_path('web-1366x768-at-1.25.png'), 'run-web-1366x768-at-1.25', (1366, 768))

    def test_says_why_when_the_page_cannot_tell_the_screen(self):
        # 1024 and 1025 rows both come to 820 CSS pixels at 1.25, rounded up.
        run = self.run_web('1280x1024', '1.25')
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn('1024 or 1025 pixels high comes to 820 CSS pixels', run.stderr)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


if __name__ == '__main__':
    unittest.main()
