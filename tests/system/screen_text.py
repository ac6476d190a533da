"""Reads the pattern's texts off a screenshot with tesseract, as a person reads them.

Each text box is turned into dark ink on white paper before tesseract sees it: a pixel's ink is how
far it has gone from the reference background towards the text colour, so the frame lines, the
checkerboard and the blue bar all vanish and only the glyphs remain."""
import os
import re
import subprocess
import tempfile

from common import PATTERN_CHECK

CONVERT = '/usr/bin/convert'  # ImageMagick's
WHITE, ORANGE = (0xFF, 0xFF, 0xFF), (0xEE, 0xA8, 0x04)
TEXT_COLORS = {'title': WHITE, 'label': WHITE, 'caption': ORANGE, 'value': ORANGE}
# The caption's box holds the value's and the title's box the label's; their glyphs are not its own.
NESTED = {'caption': ['value'], 'title': ['label']}
INK_HEIGHT = 32  # pixels from the top of the tallest glyph to the bottom of the lowest; tesseract reads these well
MARGIN = 16


def read_ppm(path):
    """(width, height, RGB bytes) of a binary PPM."""
    with open(path, 'rb') as image:
        data = image.read()
    header = re.match(rb'P6\s+(\d+)\s+(\d+)\s+255\s', data)
    if not header:
        raise ValueError(f'{path} is not an 8-bit binary PPM')
    return int(header[1]), int(header[2]), data[header.end():]


def text_boxes(width, height):
    """{name: (left, top, right, bottom)} of the four text boxes, right and bottom excluded."""
    out = subprocess.run([PATTERN_CHECK, '--boxes', str(width), str(height)], stdout=subprocess.PIPE, text=True,
                         check=True).stdout
    return {name: tuple(map(int, box)) for name, *box in (line.split() for line in out.splitlines())}


def reference_pixels(width, height):
    """The RGB bytes of the reference screen at that size."""
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, 'reference.ppm')
        subprocess.run([PATTERN_CHECK, '--reference', str(width), str(height), path], check=True)
        return read_ppm(path)[2]


def ink_box(pixels, reference, width, box, blank):
    """(left, top, right, bottom) of the pixels in box, outside the blank boxes, that differ from
    the reference; None when there are none."""
    left, top, right, bottom = box
    found = None
    for y in range(top, bottom):
        start = 3 * (y * width + left)
        if pixels[start:3 * (y * width + right)] == reference[start:3 * (y * width + right)]:
            continue
        for x in range(left, right):
            at = 3 * (y * width + x)
            if pixels[at:at + 3] == reference[at:at + 3] or any(l <= x < r and t <= y < b for l, t, r, b in blank):
                continue
            found = (x, y, x + 1, y + 1) if found is None else (
                min(found[0], x), min(found[1], y), max(found[2], x + 1), max(found[3], y + 1))
    return found


def text_ink(pixels, width, height):
    """{name: the ink box of that text (see ink_box)} of a screen's four texts, each without the
    texts nested in its box."""
    reference = reference_pixels(width, height)
    boxes = text_boxes(width, height)
    return {name: ink_box(pixels, reference, width, box, [boxes[inner] for inner in NESTED.get(name, ())])
            for name, box in boxes.items()}


def ink(pixel, background, text):
    """255 (paper) to 0 (ink): where pixel lies on the way from background to text colour."""
    along = sum((t - b) ** 2 for t, b in zip(text, background))
    if not along:  # background already the text colour: no glyph can show here
        return 255
    share = sum((p - b) * (t - b) for p, b, t in zip(pixel, background, text)) / along
    return round(255 * (1 - min(max(share, 0.0), 1.0)))


def ink_rows(shot, reference, width, box, blank_boxes, color):
    """Rows of ink bytes for the box, left blank inside blank_boxes."""
    left, top, right, bottom = box
    rows = []
    for y in range(top, bottom):
        start, end = 3 * (y * width + left), 3 * (y * width + right)
        if shot[start:end] == reference[start:end]:
            rows.append(b'\xff' * (right - left))
            continue
        row = bytearray()
        for x in range(left, right):
            if any(l <= x < r and t <= y < b for l, t, r, b in blank_boxes):
                row.append(255)
            else:
                at = 3 * (y * width + x)
                row.append(ink(shot[at:at + 3], reference[at:at + 3], color))
        rows.append(bytes(row))
    return rows


def read_texts(shot, names):
    """{name: what tesseract reads in that text box of the screenshot, whitespace normalised}."""
    width, height, pixels = read_ppm(shot)
    boxes = text_boxes(width, height)
    reference = reference_pixels(width, height)
    with tempfile.TemporaryDirectory() as scratch:
        texts = {}
        for name in names:
            blank = [boxes[inner] for inner in NESTED.get(name, ())]
            rows = ink_rows(pixels, reference, width, boxes[name], blank, TEXT_COLORS[name])
            texts[name] = read_ink(rows, width, height, scratch)
    return texts


def read_ink(rows, width, height, scratch):
    """What tesseract reads in the ink rows, cut to the glyphs and brought to a size it reads well."""
    inked = [y for y, row in enumerate(rows) if min(row) < 128]
    if not inked:
        return ''
    rows = rows[inked[0]:inked[-1] + 1]
    paper = os.path.join(scratch, 'ink.pgm')
    with open(paper, 'wb') as image:
        image.write(b'P5\n%d %d\n255\n' % (len(rows[0]), len(rows)) + b''.join(rows))
    # Fonts take their height from the screen's height and their width from its width: the face
    # comes out stretched by about 1.4 W/H as Windows sizes Times New Roman (the Linux program,
    # the web page), 1.0 W/H under Wine (see test_linux_vs_windows). Squeezed by H/W, either is
    # near enough the face's own shape for tesseract.
    scale = INK_HEIGHT / len(rows)
    squeeze = height / width
    sized = os.path.join(scratch, 'sized.pgm')
    subprocess.run([CONVERT, paper, '-resize', f'{100 * scale * squeeze:.2f}x{100 * scale:.2f}%',
                    '-bordercolor', 'white', '-border', str(MARGIN), sized], check=True)
    text = subprocess.run(['tesseract', sized, '-', '--psm', '7'], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True, check=True).stdout
    return ' '.join(text.split())
