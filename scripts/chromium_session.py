"""Debian's Chromium driven through the DevTools protocol, for the web page's tests, `make run-web`
and the benchmark.

The protocol runs over a pipe (--remote-debugging-pipe: JSON messages ended by a NUL byte on the
browser's descriptors 3 and 4), so it needs no WebSocket client and opens no port.

    with ChromiumSession(screens=[(1366, 768, 1.25)]) as browser:
        page = browser.open_page('file:///.../tavrel.html', 1000, 600)
        page.wait_for('document.getElementById("pattern").dataset.pattern')
        page.screenshot('shot.png')

The browser is started with a fresh profile, which is removed when the session ends, and ended
by its id.
"""
import base64
import fcntl
import json
import os
import shutil
import subprocess
import tempfile
import threading

from session import Session, end_process, poll  # noqa: F401  (poll is re-exported)

CHROMIUM = '/usr/lib/chromium/chromium'  # the browser itself, without the launcher's default flags

# Quiet on a closed network: no first-run pages, no updates, no background requests.
QUIET_FLAGS = [
    '--no-sandbox', '--test-type',  # as root; --test-type keeps the no-sandbox bar away
    '--disable-gpu', '--disable-quic', '--no-first-run', '--no-default-browser-check',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-default-apps', '--disable-domain-reliability', '--disable-breakpad',
    '--disable-client-side-phishing-detection', '--no-pings', '--password-store=basic',
    '--force-color-profile=srgb', '--hide-scrollbars', '--mute-audio',
]


class ProtocolError(RuntimeError):
    pass


class ChromiumSession(Session):
    def __init__(self, screens=None, display=None, scale=None, args=(), log=None):
        """screens: headless, with these screens side by side, each (width, height, device pixel
        ratio) in device pixels. display: headed, on this X display, at this scale (None: the
        display's own). log: a file for the browser's messages."""
        self.screens = screens
        self.display = display
        self.scale = scale
        self.args = list(args)
        self.log = log
        self.process = None
        self.profile = None
        self._next_id = 0
        self._replies = {}
        self._events = []
        self._changed = threading.Condition()
        self._send_lock = threading.Lock()

    # --- lifetime ------------------------------------------------------------------------

    def _start(self):
        self.profile = tempfile.mkdtemp(prefix='tavrel-chromium-')
        command = [CHROMIUM, '--remote-debugging-pipe', f'--user-data-dir={self.profile}', *QUIET_FLAGS]
        env = dict(os.environ)
        if self.display is None:
            command.append('--headless=new')
            screens, left = [], 0
            for width, height, ratio in self.screens or [(1920, 1080, 1)]:
                screens.append(f'{{{left},0 {width}x{height} devicePixelRatio={ratio}}}')
                left += int(width / ratio) + 1
            command.append('--screen-info=' + ''.join(screens))
            env.pop('DISPLAY', None)
        else:
            env['DISPLAY'] = self.display
            if self.scale is not None:
                command.append(f'--force-device-scale-factor={self.scale}')
        command += [*self.args, 'about:blank']

        to_browser, from_browser = os.pipe(), os.pipe()

        def give_pipes():  # in the child: the browser reads commands on 3 and writes on 4
            commands = fcntl.fcntl(to_browser[0], fcntl.F_DUPFD, 10)
            replies = fcntl.fcntl(from_browser[1], fcntl.F_DUPFD, 10)
            os.dup2(commands, 3)
            os.dup2(replies, 4)

        log = open(self.log, 'w') if self.log else subprocess.DEVNULL
        try:
            self.process = subprocess.Popen(command, preexec_fn=give_pipes, close_fds=False, env=env,
                                            stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        finally:
            if self.log:
                log.close()
            os.close(to_browser[0])
            os.close(from_browser[1])
        self._commands = os.fdopen(to_browser[1], 'wb', buffering=0)
        self._replies_pipe = os.fdopen(from_browser[0], 'rb', buffering=0)
        threading.Thread(target=self._read, daemon=True).start()
        self.send('Target.setDiscoverTargets', {'discover': True})

    def close(self):
        """Ends the browser by its id and removes its profile."""
        if self.process and self.process.poll() is None:
            try:
                self.send('Browser.close', timeout=5)
                self.process.wait(10)
            except (ProtocolError, OSError, TimeoutError, subprocess.TimeoutExpired):
                pass
            end_process(self.process, 10)
        for pipe in ('_commands', '_replies_pipe'):
            if getattr(self, pipe, None):
                getattr(self, pipe).close()
                setattr(self, pipe, None)
        if self.profile:
            shutil.rmtree(self.profile, ignore_errors=True)
            self.profile = None

    # --- the protocol --------------------------------------------------------------------

    def _read(self):
        pending = b''
        while True:
            try:
                data = self._replies_pipe.read(1 << 16)
            except (OSError, ValueError, AttributeError):
                data = b''
            with self._changed:
                if not data:
                    self._replies[None] = 'closed'
                    self._changed.notify_all()
                    return
                *messages, pending = (pending + data).split(b'\0')
                for message in map(json.loads, messages):
                    if 'id' in message:
                        self._replies[message['id']] = message
                    else:
                        self._events.append(message)
                self._changed.notify_all()

    def send(self, method, params=None, session=None, timeout=30):
        """Sends a command (to a page's session, if given) and returns its result."""
        with self._send_lock:
            self._next_id += 1
            number = self._next_id
            message = {'id': number, 'method': method, 'params': params or {}}
            if session:
                message['sessionId'] = session
            self._commands.write(json.dumps(message).encode() + b'\0')
        with self._changed:
            if not self._changed.wait_for(lambda: number in self._replies or None in self._replies, timeout):
                raise TimeoutError(f'{method}: no answer in {timeout} s')
            if number not in self._replies:
                raise ProtocolError(f'{method}: the browser has closed its pipe')
            reply = self._replies.pop(number)
        if 'error' in reply:
            raise ProtocolError(f"{method}: {reply['error'].get('message')}")
        return reply['result']

    def events(self, method, session=None):
        """The events of this kind so far (of a page's session, if given)."""
        with self._changed:
            return [e['params'] for e in self._events
                    if e['method'] == method and (session is None or e.get('sessionId') == session)]

    # --- pages ---------------------------------------------------------------------------

    def open_page(self, url, width=None, height=None, left=None, top=None):
        """A new window showing url; width and height are the window's, in CSS pixels."""
        params = {'url': 'about:blank', 'newWindow': True}
        for name, value in (('width', width), ('height', height), ('left', left), ('top', top)):
            if value is not None:
                params[name] = value
        target = self.send('Target.createTarget', params)['targetId']
        page = Page(self, target)
        page.navigate(url)
        return page

    def attach_page(self, url_start):
        """The page already open whose address starts with url_start."""
        def find():
            for target in self.send('Target.getTargets')['targetInfos']:
                if target['type'] == 'page' and target['url'].startswith(url_start):
                    return target['targetId']
            return None
        target = poll(find, 30)
        if not target:
            raise ProtocolError(f'no page at {url_start}')
        return Page(self, target)


class Page:
    """One page of the browser, through its own protocol session."""

    def __init__(self, browser, target):
        self.browser = browser
        self.target = target
        self.session = browser.send('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
        self.send('Page.enable')
        self.send('Runtime.enable')

    def send(self, method, params=None, timeout=30):
        return self.browser.send(method, params, session=self.session, timeout=timeout)

    def navigate(self, url):
        self.send('Page.navigate', {'url': url})

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page; promises are awaited."""
        reply = self.send('Runtime.evaluate', {'expression': expression, 'returnByValue': True,
                                               'awaitPromise': True})
        if 'exceptionDetails' in reply:
            raise ProtocolError(f"{expression}: {reply['exceptionDetails'].get('exception', {}).get('description')}")
        return reply['result'].get('value')

    def wait_for(self, expression, timeout=30):
        """Polls a JavaScript expression until it is truthy; returns its value, or None."""
        return poll(lambda: self.evaluate(expression), timeout)

    def settle(self):
        """Waits until the page has shown two more frames, so that what it drew is on screen."""
        self.evaluate('new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)))')

    def screenshot(self, path, size=None):
        """The page's viewport in device pixels, as PNG; size: only its top left part of this
        size in CSS pixels (which need not be whole)."""
        params = {'format': 'png'}
        if size:
            params['clip'] = {'x': 0, 'y': 0, 'width': size[0], 'height': size[1], 'scale': 1}
        data = self.send('Page.captureScreenshot', params, timeout=60)['data']
        with open(path, 'wb') as image:
            image.write(base64.b64decode(data))

    def click(self, x=20, y=20, button='left'):
        """A trusted press and release of a mouse button at (x, y), CSS pixels in the viewport."""
        for kind in ('mousePressed', 'mouseReleased'):
            self.send('Input.dispatchMouseEvent', {'type': kind, 'x': x, 'y': y, 'button': button,
                                                   'clickCount': 1})

    def key(self, key='a', code='KeyA', key_code=65):
        """A trusted press and release of a key."""
        for kind in ('keyDown', 'keyUp'):
            self.send('Input.dispatchKeyEvent', {'type': kind, 'key': key, 'code': code,
                                                 'windowsVirtualKeyCode': key_code})

    def window(self):
        return self.browser.send('Browser.getWindowForTarget', {'targetId': self.target})

    def set_window_bounds(self, **bounds):
        self.browser.send('Browser.setWindowBounds', {'windowId': self.window()['windowId'], 'bounds': bounds})

    def close(self):
        self.browser.send('Target.closeTarget', {'targetId': self.target})
