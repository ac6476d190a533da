#!/usr/bin/env python3
"""Draws app.ico: the test pattern in miniature at 16, 32 and 48 pixels.

Run it after changing the picture; the icon it writes is committed. Each image is a 4-bit
bitmap with its own 16-colour palette: the picture is square and opaque, so it needs no alpha.

    make_icon.py --pixels HEADER   writes the 48-pixel picture as a C++ header of 0xAARRGGBB
                                   pixels instead, for the Linux program's build
    make_icon.py --hicolor DIR     writes the picture as PNG files in the icon theme's layout,
                                   DIR/SIZExSIZE/apps/tavrel.png, for the Debian package
"""
import os
import struct
import sys
import zlib

PALETTE = [  # red, green, blue
    (0, 0, 0), (0, 128, 128), (255, 255, 255), (0, 0, 255), (255, 0, 0), (238, 168, 4),
] + [(g, g, g) for g in (24, 48, 72, 96, 120, 144, 168, 192, 216, 240)]
BLACK, DARK_CYAN, WHITE, BLUE, RED, ORANGE = range(6)
GRAYS = list(range(6, 16))


def draw(n):
    """The picture at n x n pixels, as rows of palette indices from the top."""
    px = [[DARK_CYAN if (x + y) % 2 == 0 else BLACK for x in range(n)] for y in range(n)]

    def fill(left, top, right, bottom, colour):
        for y in range(round(top * n), round(bottom * n)):
            for x in range(round(left * n), round(right * n)):
                px[y][x] = colour

    fill(0.15, 0.08, 0.85, 0.50, WHITE)                 # the white box
    fill(0.30, 0.27, 0.70, 0.33, ORANGE)                # the resolution text
    ramp_left, ramp_right = 0.08, 0.92
    for k, gray in enumerate(GRAYS):                   # the gray ramp
        step = (ramp_right - ramp_left) / len(GRAYS)
        fill(ramp_left + k * step, 0.56, ramp_left + (k + 1) * step, 0.76, gray)
    fill(0.0, 0.82, 1.0, 1.0, BLUE)                     # the blue bar
    fill(0.12, 0.86, 0.30, 0.94, RED)                   # the red box
    frame = 2 if n >= 48 else 1                         # the white frame
    for y in range(n):
        for x in range(n):
            if min(x, y, n - 1 - x, n - 1 - y) < frame:
                px[y][x] = WHITE
    return px


def icon_image(n):
    """BITMAPINFOHEADER, palette, 4-bit colour rows and 1-bit mask rows, both bottom-up."""
    px = draw(n)
    colour_row = (n * 4 + 31) // 32 * 4
    mask_row = (n + 31) // 32 * 4
    header = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 4, 0,
                         (colour_row + mask_row) * n, 0, 0, 16, 0)
    palette = b''.join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    colours = b''
    for row in reversed(px):
        packed = bytes(row[x] << 4 | row[x + 1] for x in range(0, n, 2))
        colours += packed.ljust(colour_row, b'\0')
    mask = bytes(mask_row * n)  # every pixel opaque
    return header + palette + colours + mask


def write_pixels(path, n=48):
    """The picture as rows of opaque 0xAARRGGBB values, top row first."""
    words = [0xFF000000 | r << 16 | g << 8 | b for row in draw(n) for r, g, b in (PALETTE[i] for i in row)]
    lines = [', '.join(f'0x{w:08X}' for w in words[at:at + n]) for at in range(0, len(words), n)]
    with open(path, 'w') as f:
        f.write('// Drawn by res/make_icon.py at build time: the program icon\'s pixels, 0xAARRGGBB.\n'
                '#pragma once\n\n#include <cstdint>\n\n'
                f'constexpr int kAppIconSize = {n};\n'
                'constexpr std::uint32_t kAppIconPixels[] = {\n    ' + ',\n    '.join(lines) + '};\n')


# The sizes desktops look for in the hicolor theme.
HICOLOR_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def png_image(n):
    """The picture as a PNG file of n x n palette pixels, the same bytes on every run."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

    header = struct.pack('>IIBBBBB', n, n, 8, 3, 0, 0, 0)  # 8-bit palette indices, no interlace
    palette = b''.join(bytes(rgb) for rgb in PALETTE)
    rows = b''.join(b'\0' + bytes(row) for row in draw(n))  # each row unfiltered
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'PLTE', palette) +
            chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))


def write_hicolor(folder):
    for n in HICOLOR_SIZES:
        apps = os.path.join(folder, f'{n}x{n}', 'apps')
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, 'tavrel.png'), 'wb') as f:
            f.write(png_image(n))


def main():
    if sys.argv[1:2] == ['--pixels'] and len(sys.argv) == 3:
        write_pixels(sys.argv[2])
        return
    if sys.argv[1:2] == ['--hicolor'] and len(sys.argv) == 3:
        write_hicolor(sys.argv[2])
        return
    sizes = (16, 32, 48)
    images = [icon_image(n) for n in sizes]
    out = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, image in zip(sizes, images):
        out += struct.pack('<BBBBHHII', n, n, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    out += b''.join(images)
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'app.ico'), 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
