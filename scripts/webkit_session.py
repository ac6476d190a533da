"""WebKit's GTK port, Safari's engine, driven through its WebDriver server for the web page's tests:
Debian's MiniBrowser started by WebKitWebDriver on an X display, at a GTK scale.

    with WebKitSession(display=':5', scale=2) as browser:
        browser.set_window_rect(40, 30, 900, 560)
        browser.navigate('file:///.../tavrel.html')
        browser.wait_for('document.getElementById("pattern").dataset.pattern')

The driver speaks WebDriver's HTTP on a free port of the loopback address and starts the browser
in automation mode, whose session keeps nothing on disk. The session drives the browser's one
window; the driver ends the browser when the session is deleted, and the driver is ended by its
id.
"""
import json
import os
import socket
import subprocess
import urllib.error
import urllib.request

from session import Session, end_process, poll

DRIVER = '/usr/bin/WebKitWebDriver'
BROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser'


class WebDriverError(RuntimeError):
    pass


class WebKitSession(Session):
    def __init__(self, display, scale=1):
        """display: the X display to show the browser on; scale: GTK's (GDK_SCALE, a whole
        number), the device pixel ratio the page sees."""
        self.display = display
        self.scale = scale
        self.driver = None
        self.port = None
        self.session = None

    # --- lifetime ------------------------------------------------------------------------

    def _start(self):
        env = dict(os.environ, DISPLAY=self.display, GDK_SCALE=str(self.scale))
        env.pop('GDK_DPI_SCALE', None)
        # The driver binds its port itself: a port found free may be taken before it does, so
        # another is tried.
        for _ in range(5):
            self.port = free_port()
            self.driver = subprocess.Popen([DRIVER, f'--port={self.port}'], env=env, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if poll(lambda: self.driver.poll() is not None or self._status(), 10) and self.driver.poll() is None:
                break
            end_process(self.driver)
        else:
            raise WebDriverError('WebKitWebDriver did not start')
        options = {'binary': BROWSER, 'args': ['--automation']}
        reply = self.call('POST', '/session', {'capabilities': {'alwaysMatch': {'webkitgtk:browserOptions': options}}},
                          timeout=60)
        self.session = reply['sessionId']

    def close(self):
        """Deletes the session, which ends the browser, then ends the driver by its id."""
        if self.session:
            try:
                self.call('DELETE', f'/session/{self.session}', timeout=20)
            except (WebDriverError, OSError):
                pass
            self.session = None
        if self.driver:
            end_process(self.driver, 10)
            self.driver = None

    # --- the protocol --------------------------------------------------------------------

    def _status(self):
        try:
            return self.call('GET', '/status', timeout=2).get('ready')
        except (WebDriverError, OSError):
            return False

    def call(self, method, path, body=None, timeout=30):
        """One WebDriver command; returns its value, raises WebDriverError on its error."""
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(f'http://127.0.0.1:{self.port}{path}', data=data, method=method,
                                         headers={'Content-Type': 'application/json; charset=utf-8'})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as reply:
                return json.loads(reply.read())['value']
        except urllib.error.HTTPError as error:
            value = json.loads(error.read() or b'{}').get('value', {})
            raise WebDriverError(f"{method} {path}: {value.get('error')}: {value.get('message')}") from None

    def command(self, method, path, body=None, timeout=30):
        """A command of this session: path is relative to it."""
        return self.call(method, f'/session/{self.session}{path}', body, timeout)

    # --- the page ------------------------------------------------------------------------

    def navigate(self, url):
        self.command('POST', '/url', {'url': url}, timeout=60)

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page; promises are awaited."""
        return self.command('POST', '/execute/sync', {'script': f'return ({expression});', 'args': []})

    def wait_for(self, expression, timeout=30):
        """Polls a JavaScript expression until it is truthy; returns its value, or None."""
        return poll(lambda: self.evaluate(expression), timeout)

    def settle(self):
        """Waits until the page has shown two more frames, so that what it drew is on screen."""
        self.evaluate('new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)))')

    def set_window_rect(self, x, y, width, height):
        """Places the browser's window; all four in CSS pixels, the size its outer one."""
        return self.command('POST', '/window/rect', {'x': x, 'y': y, 'width': width, 'height': height})


def free_port():
    """A TCP port of the loopback address that nothing holds at the moment."""
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]
