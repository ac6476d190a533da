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
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack('>I', data[at + 8 + length:at + 12 + length])
        if len(body) != length or zlib.crc32(kind + body) != crc:
            raise ValueError(f'chunk {kind!r} at byte {at} is cut short or fails its CRC')
        found.append((kind.decode('latin-1'), body))
        at += 12 + length
    return found


def header(data):
    """(width, height, bit depth, colour type, compression, filter, interlace) from IHDR."""
    kind, body = chunks(data)[0]
    if kind != 'IHDR':
        raise ValueError('IHDR is not the first chunk')
    return struct.unpack('>IIBBBBB', body)


def size(path):
    with open(path, 'rb') as png:
        return header(png.read())[:2]


def to_ppm(png, ppm):
    subprocess.run(['convert', png, '-depth', '8', f'ppm:{ppm}'], check=True, timeout=120)
    return ppm
