"""A PNG file read as its chunks, each checked against its CRC; an 8-bit RGB one decoded here with
zlib alone, its Adler-32 checked, independently of the PNG libraries; and any PNG decoded to a PPM
by ImageMagick (through its own PNG reader) for pattern_check and pixel comparisons."""
import functools
import struct
import subprocess
import zlib

SIGNATURE = b'\x89PNG\r\n\x1a\n'


def chunks(data):
    """[(type, data)] of the PNG's bytes, in order; raises ValueError on a broken file."""
    if not data.startswith(SIGNATURE):
        raise ValueError('no PNG signature')
    found, at = [], len(SIGNATURE)
    while at < len(data):
        if at + 12 > len(data):
            raise ValueError(f'a chunk cut short at byte {at}')
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        if at + 12 + length > len(data):
            raise ValueError(f'chunk {kind!r} at byte {at} is cut short')
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack('>I', data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError(f'chunk {kind!r} at byte {at} fails its CRC')
        found.append((kind.decode('latin-1'), body))
        at += 12 + length
    return found


def header(data):
    """(width, height, bit depth, colour type, compression, filter, interlace) from IHDR."""
    return header_of(chunks(data))


def header_of(found):
    kind, body = found[0]
    if kind != 'IHDR':
        raise ValueError('IHDR is not the first chunk')
    return struct.unpack('>IIBBBBB', body)


def size(path):
    """(width, height) of a whole PNG file: every chunk's CRC right, an IEND, and as many bytes of
    pixel data as the header's rows need; raises ValueError otherwise."""
    with open(path, 'rb') as png:
        found = chunks(png.read())
    width, height, depth, colour = header_of(found)[:4]
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    pixels = zlib.decompress(b''.join(body for kind, body in found if kind == 'IDAT'))
    if found[-1][0] != 'IEND' or len(pixels) != height * (1 + (width * channels * depth + 7) // 8):
        raise ValueError(f'{path}: the pixel data is not whole')
    return width, height


@functools.lru_cache(maxsize=8)
def _byte_masks(length):
    return int.from_bytes(b'\x7f' * length, 'little'), int.from_bytes(b'\x80' * length, 'little')


def _add_bytes(a, b):
    """a + b byte by byte, each sum modulo 256: whole rows at once as big integers, the high bit
    of each byte added apart so that no carry crosses into the next byte."""
    low, high = _byte_masks(len(a))
    x, y = int.from_bytes(a, 'little'), int.from_bytes(b, 'little')
    return (((x & low) + (y & low)) ^ ((x ^ y) & high)).to_bytes(len(a), 'little')


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def _unfilter(kind, line, above, bpp):
    if kind == 0:
        return line
    if kind == 2:
        return _add_bytes(line, above)
    out = bytearray(line)
    for i in range(len(out)):
        left = out[i - bpp] if i >= bpp else 0
        upper_left = above[i - bpp] if i >= bpp else 0
        if kind == 1:
            out[i] = (out[i] + left) & 0xFF
        elif kind == 3:
            out[i] = (out[i] + (left + above[i]) // 2) & 0xFF
        elif kind == 4:
            out[i] = (out[i] + _paeth(left, above[i], upper_left)) & 0xFF
        else:
            raise ValueError(f'unknown filter type {kind}')
    return bytes(out)


def pixels(data):
    """(width, height, RGB bytes) of an 8-bit RGB, non-interlaced PNG's bytes: the chunks' CRCs
    checked, the zlib stream inflated whole, its Adler-32 checked, and each row unfiltered by its
    own filter type; raises ValueError on any fault."""
    found = chunks(data)
    width, height, depth, colour, _, _, interlace = header_of(found)
    if (depth, colour, interlace) != (8, 2, 0):
        raise ValueError('not 8-bit RGB without interlacing')
    if found[-1] != ('IEND', b''):
        raise ValueError('no IEND at the end')
    stream = b''.join(body for kind, body in found if kind == 'IDAT')
    inflater = zlib.decompressobj()
    raw = inflater.decompress(stream) + inflater.flush()
    if not inflater.eof or inflater.unused_data:
        raise ValueError('the zlib stream does not end where the image data does')
    if zlib.adler32(raw) != struct.unpack('>I', stream[-4:])[0]:
        raise ValueError('the image data fails its Adler-32')
    stride = 3 * width
    if len(raw) != height * (1 + stride):
        raise ValueError(f'{len(raw)} bytes of image data for {height} rows of {stride}')
    rows, above = [], bytes(stride)
    for at in range(0, len(raw), 1 + stride):
        above = _unfilter(raw[at], raw[at + 1:at + 1 + stride], above, 3)
        rows.append(above)
    return width, height, b''.join(rows)


def write_ppm(path, width, height, rgb):
    with open(path, 'wb') as ppm:
        ppm.write(b'P6\n%d %d\n255\n' % (width, height) + rgb)
    return path


def to_ppm(png, ppm, crop=None, at=(0, 0)):
    """The image (PNG, or any ImageMagick reads) as binary PPM, cut to the (width, height) at its
    pixel (left, top) if crop is given."""
    cut = ['-crop', '{}x{}+{}+{}'.format(*crop, *at), '+repage'] if crop else []
    subprocess.run(['convert', png, *cut, '-depth', '8', f'ppm:{ppm}'], check=True, timeout=120)
    return ppm
