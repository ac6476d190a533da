"""A PNG file read as its chunks, each checked against its CRC, and decoded to a PPM by ImageMagick
(through its own PNG reader) for pattern_check and pixel comparisons."""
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


def to_ppm(png, ppm, crop=None, at=(0, 0)):
    """The image (PNG, or any ImageMagick reads) as binary PPM, cut to the (width, height) at its
    pixel (left, top) if crop is given."""
    cut = ['-crop', '{}x{}+{}+{}'.format(*crop, *at), '+repage'] if crop else []
    subprocess.run(['convert', png, *cut, '-depth', '8', f'ppm:{ppm}'], check=True, timeout=120)
    return ppm
