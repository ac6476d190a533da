#!/usr/bin/python3
"""mutter's own remote access for the tests, as a desktop-sharing program uses it: the frames of a
monitor through its ScreenCast API and PipeWire, keys through its RemoteDesktop API's virtual
keyboard. Run with the session's XDG_RUNTIME_DIR (PipeWire's socket is there):

    mutter_remote.py BUS_ADDRESS CONNECTOR SCALE

It gives the monitor the scale mutter offers for its mode nearest to SCALE, through DisplayConfig
(a temporary configuration, as the Settings program tries one), and says 'ready SCALE' with the
scale taken once the first frame has come; then it answers one line on standard output to each
line on standard input:

    frame PATH          the latest frame, written to PATH as a binary PPM: 'ok WIDTH HEIGHT'
    key KEYCODE 1|0     an evdev key code pressed (1) or released (0): 'ok'

A frame is one of the monitor's in its own pixels (the stream's buffers, BGRx, converted to RGB
byte for byte), without the pointer."""
import sys
import threading

import gi

gi.require_version('Gst', '1.0')
from gi.repository import Gio, GLib, Gst  # noqa: E402  (the versions are chosen first)

DISPLAY_CONFIG = 'org.gnome.Mutter.DisplayConfig'
SCREEN_CAST = 'org.gnome.Mutter.ScreenCast'
REMOTE_DESKTOP = 'org.gnome.Mutter.RemoteDesktop'
CURSOR_HIDDEN = 0
TEMPORARY = 1  # ApplyMonitorsConfig's method that keeps nothing
KEY_LEFTSHIFT = 42
FIRST_FRAME_SECONDS = 20
SIGNAL_SECONDS = 20


class Remote:
    def __init__(self, address, connector, scale):
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self.bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        self.scale = self._set_scale(connector, scale)
        self.latest = None
        self.first = threading.Event()
        self.keyboard = self._start_keyboard()
        self.pipeline = self._start_frames(self._stream_node(connector))

    def call(self, service, path, interface, method, args=None):
        return self.bus.call_sync(service, path, interface, method, args, None, Gio.DBusCallFlags.NONE, 30000, None)

    def _state(self, connector):
        """DisplayConfig's serial, the monitor's current mode, the scales offered for it and the
        scale it has."""
        serial, monitors, logical_monitors, _ = self.call(DISPLAY_CONFIG, '/org/gnome/Mutter/DisplayConfig',
                                                          DISPLAY_CONFIG, 'GetCurrentState')
        modes = next(modes for (name, *_), modes, _ in monitors if name == connector)
        mode, _, _, _, _, scales, _ = next(mode for mode in modes if mode[6].get('is-current'))
        scale = next(scale for _, _, scale, _, _, shown, _ in logical_monitors if shown[0][0] == connector)
        return serial, mode, scales, scale

    def _set_scale(self, connector, wanted):
        """The scale, applied before the screen cast starts: a stream started meanwhile can stay
        without frames."""
        serial, mode, scales, current = self._state(connector)
        scale = min(scales, key=lambda offered: abs(offered - wanted))
        if scale == current:
            return scale
        changed = threading.Event()
        self.bus.signal_subscribe(None, DISPLAY_CONFIG, 'MonitorsChanged', '/org/gnome/Mutter/DisplayConfig', None,
                                  Gio.DBusSignalFlags.NONE, lambda *signal: changed.set())
        self.call(DISPLAY_CONFIG, '/org/gnome/Mutter/DisplayConfig', DISPLAY_CONFIG, 'ApplyMonitorsConfig',
                  GLib.Variant('(uua(iiduba(ssa{sv}))a{sv})',
                               (serial, TEMPORARY, [(0, 0, scale, 0, True, [(connector, mode, {})])], {})))
        self._iterate_until(changed.is_set)
        if self._state(connector)[3] != scale:
            raise RuntimeError(f'mutter did not take the scale {scale}')
        return scale

    def _iterate_until(self, condition):
        """Runs the bus's events, its signals among them, until condition holds."""
        context = GLib.MainContext.default()
        deadline = GLib.get_monotonic_time() + SIGNAL_SECONDS * 1000000
        while not condition():
            if GLib.get_monotonic_time() > deadline:
                raise RuntimeError(f'no signal from mutter within {SIGNAL_SECONDS} s')
            context.iteration(False) or GLib.usleep(10000)

    def _start_keyboard(self):
        path, = self.call(REMOTE_DESKTOP, '/org/gnome/Mutter/RemoteDesktop', REMOTE_DESKTOP, 'CreateSession')
        self.call(REMOTE_DESKTOP, path, REMOTE_DESKTOP + '.Session', 'Start')
        # The virtual keyboard joins the seat with its first event, which is lost: a modifier's.
        for pressed in (True, False):
            self._key(path, KEY_LEFTSHIFT, pressed)
        return path

    def _key(self, session, keycode, pressed):
        self.call(REMOTE_DESKTOP, session, REMOTE_DESKTOP + '.Session', 'NotifyKeyboardKeycode',
                  GLib.Variant('(ub)', (keycode, pressed)))

    def _stream_node(self, connector):
        """Starts a screen cast of the monitor; returns its PipeWire node."""
        session, = self.call(SCREEN_CAST, '/org/gnome/Mutter/ScreenCast', SCREEN_CAST, 'CreateSession',
                             GLib.Variant('(a{sv})', ({},)))
        stream, = self.call(SCREEN_CAST, session, SCREEN_CAST + '.Session', 'RecordMonitor',
                            GLib.Variant('(sa{sv})', (connector, {'cursor-mode': GLib.Variant('u', CURSOR_HIDDEN)})))
        nodes = []
        self.bus.signal_subscribe(None, SCREEN_CAST + '.Stream', 'PipeWireStreamAdded', stream, None,
                                  Gio.DBusSignalFlags.NONE, lambda *signal: nodes.append(signal[5][0]))
        self.call(SCREEN_CAST, session, SCREEN_CAST + '.Session', 'Start')
        self._iterate_until(lambda: nodes)
        return nodes[0]

    def _start_frames(self, node):
        Gst.init(None)
        pipeline = Gst.parse_launch(f'pipewiresrc path={node} always-copy=true ! videoconvert ! '
                                    'video/x-raw,format=BGRx ! appsink name=frames emit-signals=true sync=false '
                                    'max-buffers=1 drop=true')
        pipeline.get_by_name('frames').connect('new-sample', self._take)
        pipeline.set_state(Gst.State.PLAYING)
        if not self.first.wait(FIRST_FRAME_SECONDS):
            raise RuntimeError(f'no frame from mutter within {FIRST_FRAME_SECONDS} s')
        return pipeline

    def _take(self, sink):
        self.latest = sink.emit('pull-sample')
        self.first.set()
        return Gst.FlowReturn.OK

    def frame(self, path):
        sample = self.latest
        structure = sample.get_caps().get_structure(0)
        width, height = structure.get_value('width'), structure.get_value('height')
        buffer = sample.get_buffer()
        bgrx = buffer.extract_dup(0, width * height * 4)
        rgb = bytearray(width * height * 3)
        for colour in range(3):
            rgb[colour::3] = bgrx[2 - colour::4]
        with open(path, 'wb') as out:
            out.write(b'P6\n%d %d\n255\n' % (width, height) + rgb)
        return f'ok {width} {height}'

    def key(self, keycode, pressed):
        self._key(self.keyboard, int(keycode), pressed == '1')
        return 'ok'


def main(address, connector, scale):
    remote = Remote(address, connector, float(scale))
    print(f'ready {remote.scale!r}', flush=True)
    for line in sys.stdin:
        command, *args = line.split()
        print(remote.frame(*args) if command == 'frame' else remote.key(*args), flush=True)
    remote.pipeline.set_state(Gst.State.NULL)


if __name__ == '__main__':
    main(*sys.argv[1:])
