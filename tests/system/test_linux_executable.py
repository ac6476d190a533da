"""The Linux program's file as it ships: it needs the libraries it names and nothing more, and it
is not the sanitized build the tests use for the platform-free code."""
import subprocess
import unittest

from linux_run import PROGRAM

# SDL2, FreeType, fontconfig, zlib and libpng (the PNG export's image data and its chunks), Xlib
# (the keys held as it starts), libdrm (the console), RandR and the Wayland client library (the
# output under the pattern, for --auto-adjust), and the C and C++ runtimes.
ALLOWED = {'libSDL2-2.0.so.0', 'libfreetype.so.6', 'libfontconfig.so.1', 'libpng16.so.16', 'libz.so.1',
           'libX11.so.6', 'libdrm.so.2', 'libXrandr.so.2', 'libwayland-client.so.0', 'libstdc++.so.6',
           'libgcc_s.so.1', 'libm.so.6', 'libc.so.6'}
NAMED = {'libSDL2-2.0.so.0', 'libfreetype.so.6', 'libfontconfig.so.1', 'libpng16.so.16', 'libz.so.1',
         'libX11.so.6', 'libdrm.so.2', 'libXrandr.so.2', 'libwayland-client.so.0'}


class ExecutableTest(unittest.TestCase):
    def test_needs_only_the_libraries_it_names(self):
        dynamic = subprocess.run(['readelf', '-d', PROGRAM], stdout=subprocess.PIPE, text=True, check=True).stdout
        needed = {line.split('[', 1)[1].rstrip(']') for line in dynamic.splitlines() if '(NEEDED)' in line}
        self.assertLessEqual(needed, ALLOWED)
        self.assertLessEqual(NAMED, needed)

    def test_is_not_sanitized(self):
        symbols = subprocess.run(['nm', '-D', PROGRAM], stdout=subprocess.PIPE, text=True, check=True).stdout
        for runtime in ('__asan_', '__ubsan_'):
            self.assertFalse(runtime in symbols, f'it calls the sanitizer runtime ({runtime}...)')


if __name__ == '__main__':
    unittest.main()
