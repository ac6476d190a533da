"""The web page against a blank page in headless Chromium: the time from navigation to the first
frame that shows the whole pattern, and the page's size.

A script the browser runs before each page's own marks the moment the page has written its
canvas (the canvas's data-pattern attribute appears), waits two animation frames so that the
frame holding it has been produced, and reports performance.now(), which counts from the start
of the navigation. The pages take turns in one browser window whose viewport is the size under
test; the first run of each is a screenshot checked against the reference (the blank page: one
colour over every pixel), and every run's screenshot must equal it byte for byte.
"""
import base64
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'scripts'))

from chromium_session import ChromiumSession, poll  # noqa: E402

BLANK = os.path.join(HERE, 'web_blank.html')
SIZES = [(1920, 1080, 1), (3840, 2160, 2)]  # device pixels, device pixel ratio
RUNS = 15  # of each page, after one run of each that is not counted
RATIO_GOAL = 1.25
PAGE_SIZE_GOAL_KIB = 32

FRAME_MARK = '''
(() => {
    const observer = new MutationObserver(() => {
        const canvas = document.getElementById('pattern');
        if (!canvas || !canvas.dataset.pattern) return;
        observer.disconnect();
        requestAnimationFrame(() => requestAnimationFrame(() => tavrelFrame(String(performance.now()))));
    });
    observer.observe(document, {subtree: true, attributes: true, attributeFilter: ['data-pattern']});
})();
'''


class BenchError(RuntimeError):
    pass


def first_frame(page, url, browser):
    """Navigates to url; gives (ms to the first frame with the canvas written, screenshot PNG)."""
    seen = len(browser.events('Runtime.bindingCalled', page.session))
    page.navigate(url)
    called = poll(lambda: browser.events('Runtime.bindingCalled', page.session)[seen:], 30, interval=0.005)
    if not called:
        raise BenchError(f'{url} showed no frame')
    shot = base64.b64decode(page.send('Page.captureScreenshot', {'format': 'png'}, timeout=60)['data'])
    return float(called[0]['payload']), shot


def check_shot(png, size, pattern_check, is_pattern):
    """The screenshot is the pattern exactly (or, for the blank page, one colour) at size."""
    with tempfile.TemporaryDirectory() as scratch:
        shot, ppm = os.path.join(scratch, 'shot.png'), os.path.join(scratch, 'shot.ppm')
        with open(shot, 'wb') as out:
            out.write(png)
        subprocess.run(['convert', shot, '-depth', '8', ppm], check=True, timeout=60)
        if is_pattern:
            result = subprocess.run([pattern_check, ppm], stdout=subprocess.PIPE, text=True, timeout=300)
            if result.returncode != 0:
                raise BenchError(f'the page is not exact at {size[0]}x{size[1]}: {result.stdout.strip()}')
        else:
            colours = subprocess.run(['convert', ppm, '-format', '%k %w %h', 'info:'], stdout=subprocess.PIPE,
                                     text=True, check=True).stdout.split()
            if colours != ['1', str(size[0]), str(size[1])]:
                raise BenchError(f'the blank page is not one colour at {size[0]}x{size[1]}: {colours}')


def measure_size(page_path, width, height, ratio, pattern_check):
    """Medians of the two pages' times in ms, and the median of the runs' ratios."""
    urls = {'page': 'file://' + page_path, 'blank': 'file://' + BLANK}
    times = {'page': [], 'blank': []}
    reference = {}
    with ChromiumSession(screens=[(width, height, ratio)]) as browser:
        page = browser.open_page('about:blank')
        page.send('Emulation.setDeviceMetricsOverride', {'width': round(width / ratio), 'height': round(height / ratio),
                                                         'deviceScaleFactor': ratio, 'mobile': False})
        page.send('Runtime.addBinding', {'name': 'tavrelFrame'})
        page.send('Page.addScriptToEvaluateOnNewDocument', {'source': FRAME_MARK})
        for run in range(RUNS + 1):
            for name in (('page', 'blank') if run % 2 == 0 else ('blank', 'page')):
                ms, shot = first_frame(page, urls[name], browser)
                if name not in reference:
                    check_shot(shot, (width, height), pattern_check, name == 'page')
                    reference[name] = shot
                elif shot != reference[name]:
                    raise BenchError(f'a run of the {name} page showed another picture at {width}x{height}')
                if run > 0:
                    times[name].append(ms)
    ratios = [p / b for p, b in zip(times['page'], times['blank'])]
    return statistics.median(times['page']), statistics.median(times['blank']), statistics.median(ratios)


def measure(page_path, pattern_check):
    """Lines of the table and (what, figure, goal, met) rows of the goals."""
    lines, goals = [], []
    for width, height, ratio in SIZES:
        page_ms, blank_ms, run_ratio = measure_size(page_path, width, height, ratio, pattern_check)
        lines.append(f'web {width}x{height} first-exact {page_ms:.1f} blank {blank_ms:.1f} ratio {run_ratio:.3f}')
        goals.append((f'web first exact frame/blank at {width}x{height}', f'{run_ratio:.3f}', f'<= {RATIO_GOAL}',
                      run_ratio <= RATIO_GOAL))
    size = os.path.getsize(page_path)
    lines.append(f'web page {size} bytes ({size / 1024:.1f} KiB), the WebAssembly core and the script inline')
    goals.append(('web page, one file', f'{size / 1024:.1f} KiB', f'<= {PAGE_SIZE_GOAL_KIB} KiB',
                  size <= PAGE_SIZE_GOAL_KIB * 1024))
    return lines, goals


if __name__ == '__main__':
    build = os.environ.get('TAVREL_BUILD_DIR') or os.path.join(os.path.dirname(HERE), 'build')
    table, rows = measure(os.path.join(build, 'web', 'tavrel.html'), os.path.join(build, 'host', 'tests', 'pattern_check'))
    print(*table, sep='\n')
    for row in rows:
        print(row)
