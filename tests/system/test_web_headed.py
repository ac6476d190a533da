"""The web page in browsers shown on an X screen, grabbed from the X framebuffer as a person sees
it: Chromium in full screen on a 1366x768 screen at 1.25, whose device size is no whole number of
CSS pixels, and Firefox in kiosk mode at 1.25 and 2."""
import os
import shutil
import tempfile
import time
import unittest

from common import check_pattern, wait_for
from chromium_session import ChromiumSession  # noqa: E402  (common puts scripts/ on the path)
from web_page import FULL_SCREEN, HINT_SHOWN, PAGE_URL, PATTERN_SIZE, WebPageTestCase
from x_display import XDisplay

FIREFOX = '/usr/lib/firefox-esr/firefox-esr'

# A fresh profile's preferences: the scale, no first-run pages, no full-screen notice, and none of
# the requests a new profile makes on its own.
FIREFOX_PREFS = {
    'browser.shell.checkDefaultBrowser': False,
    'browser.startup.homepage_override.mstone': 'ignore',
    'browser.aboutwelcome.enabled': False,
    'full-screen-api.warning.timeout': 0,
    'full-screen-api.transition-duration.enter': '0 0',
    'full-screen-api.transition-duration.leave': '0 0',
    'app.update.auto': False,
    'app.normandy.enabled': False,
    'datareporting.policy.dataSubmissionEnabled': False,
    'datareporting.healthreport.uploadEnabled': False,
    'toolkit.telemetry.enabled': False,
    'toolkit.telemetry.unified': False,
    'browser.ping-centre.telemetry': False,
    'browser.newtabpage.enabled': False,
    'browser.newtabpage.activity-stream.feeds.telemetry': False,
    'browser.newtabpage.activity-stream.telemetry': False,
    'browser.safebrowsing.malware.enabled': False,
    'browser.safebrowsing.phishing.enabled': False,
    'browser.safebrowsing.downloads.enabled': False,
    'browser.safebrowsing.update.enabled': False,
    'browser.region.network.url': '',
    'browser.region.update.enabled': False,
    'browser.search.update': False,
    'extensions.update.enabled': False,
    'extensions.getAddons.cache.enabled': False,
    'extensions.blocklist.enabled': False,
    'media.gmp-manager.updateEnabled': False,
    'network.captive-portal-service.enabled': False,
    'network.connectivity-service.enabled': False,
    'network.dns.disablePrefetch': True,
    'network.prefetch-next': False,
    'network.predictor.enabled': False,
    'network.trr.mode': 5,
    'dom.push.enabled': False,
    'services.settings.server': 'http://127.0.0.1:9/',  # the discard port: nothing answers
    'geo.provider.network.url': '',
    'browser.sessionstore.resume_from_crash': False,
}

NOTICE_SECONDS = 15  # Chromium's notice on how to leave full screen covers the top for a while


class HeadedTest(WebPageTestCase):
    def test_chromium_full_screen_covers_a_screen_of_fractional_css_size(self):
        with XDisplay(1366, 768) as x, ChromiumSession(display=x.display, scale=1.25,
                                                       args=['--start-maximized']) as browser:
            page = browser.attach_page('about:blank')
            page.navigate(PAGE_URL)
            self.assertTrue(page.wait_for(PATTERN_SIZE, 20), 'the page drew nothing')
            # Zoom changes the ratio (to 1.375), not the device pixels the canvas covers.
            x.key('ctrl+plus')
            self.assertTrue(page.wait_for('devicePixelRatio > 1.3', 10), 'the zoom did not change the ratio')
            self.assert_page_exact(page, 'chromium-window-zoomed-110-at-1.25', read_value=False)
            x.key('ctrl+0')
            self.assertTrue(page.wait_for('devicePixelRatio === 1.25', 10), 'the zoom did not go back')
            x.click()
            self.assertTrue(page.wait_for(FULL_SCREEN, 10), 'a click did not bring full screen')
            # The viewport is a device pixel wider and taller than the screen here.
            self.assertEqual(page.wait_for(f'{PATTERN_SIZE} === "1366x768"', 10) and page.evaluate(PATTERN_SIZE),
                             '1366x768', f'drawn for {page.evaluate(PATTERN_SIZE)}')
            self.assert_screen_exact(x, 'chromium-full-screen-1366x768-at-1.25', NOTICE_SECONDS)

            x.key('a')
            self.assertTrue(page.wait_for(f'!({FULL_SCREEN})', 10), 'a key did not leave full screen')
            self.assertTrue(page.wait_for(HINT_SHOWN, 10), 'no hint on how to come back')
            x.click(3)
            self.assertTrue(page.wait_for(FULL_SCREEN, 10), 'a right click did not bring full screen back')
            x.key('Escape')
            self.assertTrue(page.wait_for(f'!({FULL_SCREEN})', 10), 'Escape did not leave full screen')

    def test_firefox_kiosk_at_1_25_and_2(self):
        for width, height, ratio in ((1280, 800, 1.25), (1920, 1080, 2)):
            with self.subTest(ratio=ratio), FirefoxProfile(ratio) as profile, XDisplay(width, height) as x:
                x.spawn([FIREFOX, '--kiosk', '--no-remote', '--new-instance', '--profile', profile, PAGE_URL],
                        env=dict(x.env, MOZ_CRASHREPORTER_DISABLE='1'))
                name = f'firefox-{width}x{height}-at-{ratio}'
                self.assert_screen_exact(x, name, 60)
                x.click()  # full screen inside the kiosk window: the same screen
                time.sleep(1)
                self.assert_screen_exact(x, name + '-full-screen', 10)
                # Leaving full screen shows the hint over the pattern, so the screen is no longer exact.
                x.key('a')
                shot = self.scratch_path(name + '-left.ppm')
                self.assertTrue(wait_for(lambda: x.screenshot(shot) or not check_pattern(shot)[0], 10),
                                'a key in full screen did not bring up the hint')


class FirefoxProfile:
    """A fresh Firefox profile at the given scale, removed afterwards; gives its folder."""

    def __init__(self, ratio):
        self.ratio = ratio
        self.folder = None

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix='tavrel-firefox-')
        prefs = dict(FIREFOX_PREFS, **{'layout.css.devPixelsPerPx': str(self.ratio)})
        with open(os.path.join(self.folder, 'user.js'), 'w') as user:
            for name, value in prefs.items():
                text = f'"{value}"' if isinstance(value, str) else str(value).lower()
                user.write(f'user_pref("{name}", {text});\n')
        return self.folder

    def __exit__(self, *exc):
        shutil.rmtree(self.folder, ignore_errors=True)


if __name__ == '__main__':
    unittest.main()
