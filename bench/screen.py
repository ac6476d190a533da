"""Pixels of an X display's root window, read through Xlib: what the display shows."""
import ctypes

_x11 = ctypes.CDLL('libX11.so.6')
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XGetImage.restype = ctypes.c_void_p
_x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                           ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_x11.XGetPixel.restype = ctypes.c_ulong
_x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
_x11.XDestroyImage.argtypes = [ctypes.c_void_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

_ALL_PLANES = 0xFFFFFFFF
_Z_PIXMAP = 2


class Screen:
    def __init__(self, display):
        self._display = _x11.XOpenDisplay(display.encode())
        if not self._display:
            raise RuntimeError(f'cannot open X display {display}')
        self._root = _x11.XDefaultRootWindow(self._display)

    def close(self):
        if self._display:
            _x11.XCloseDisplay(self._display)
            self._display = None

    def pixel(self, x, y):
        """'rrggbb' on a 24-bit TrueColor display."""
        image = _x11.XGetImage(self._display, self._root, x, y, 1, 1, _ALL_PLANES, _Z_PIXMAP)
        if not image:
            raise RuntimeError('XGetImage failed')
        value = _x11.XGetPixel(image, 0, 0)
        _x11.XDestroyImage(image)
        return f'{value & 0xFFFFFF:06x}'

    def shows(self, probes):
        """Whether every (x, y, 'rrggbb') of probes is on the screen."""
        return all(self.pixel(x, y) == rgb for x, y, rgb in probes)
