#!/usr/bin/env python3
"""Draws the saver's icon (100, at 16, 32, 48 and 256 pixels) and cursor (100)
and writes them as .ico/.cur.

The icon is a small monitor showing a sunset over a sea; the cursor is fully
transparent, so the pointer disappears while the show plays."""
import math
import struct
import zlib

SIZE = 32  # the drawing's own grid, and the cursor's size
ICON_SIZES = (16, 32, 48, 256)


def design_pixel(x, y):
    """The colour (r, g, b, a) at a point of the 32-unit drawing: its parts
    are whole cells of the grid, its gradient and sun smooth."""
    cx, cy = math.floor(x + 0.5), math.floor(y + 0.5)  # the cell of the grid
    a = 0
    r = g = b = 0
    if 2 <= cx <= 29 and 3 <= cy <= 23:  # the monitor frame
        a = 255
        r = g = b = 60
        if 4 <= cx <= 27 and 5 <= cy <= 21:  # the screen
            if cy < 15:  # sky: orange to purple
                t = (y - 5) / 10
                r, g, b = int(250 - 90 * t), int(160 - 120 * t), int(40 + 100 * t)
                if (x - 16) ** 2 + (y - 15) ** 2 <= 16:
                    r, g, b = 255, 230, 90  # the sun
            else:  # sea with bands of light
                r, g, b = 20, int(60 + (y - 15) * 8), 140
                if cy % 2 == 0 and 12 <= cx <= 20:
                    r, g, b = 240, 200, 90
    if 13 <= cx <= 18 and 24 <= cy <= 26:  # the stand
        a, r, g, b = 255, 90, 90, 90
    if 9 <= cx <= 22 and 27 <= cy <= 28:
        a, r, g, b = 255, 90, 90, 90
    return (r, g, b, a)


def icon_pixels(size=SIZE):
    """size x size RGBA rows, top row first: the drawing sampled at the centre
    of each pixel (at 32 pixels, exactly its grid)."""
    scale = SIZE / size
    rows = []
    for y in range(size):
        v = (y + 0.5) * scale - 0.5
        rows.append([design_pixel((x + 0.5) * scale - 0.5, v) for x in range(size)])
    return rows


def dib_32(rows):
    """A 32-bit icon image: header (double height), bottom-up XOR rows, AND mask."""
    size = len(rows)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b''.join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    stride = (size + 31) // 32 * 4
    mask = b''
    for row in reversed(rows):
        bits = 0
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits |= 1 << (stride * 8 - 1 - x)
        mask += bits.to_bytes(stride, 'big')
    return header + xor + mask


def png(rows):
    """An RGBA PNG of the rows (how icons of 256 pixels are stored)."""
    size = len(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))

    raw = b''.join(b'\x00' + bytes(c for p in row for c in p) for row in rows)
    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) +
            chunk(b'IEND', b''))


def icon_file():
    """An icon file with one image per size: DIBs, a PNG at 256."""
    images = [png(icon_pixels(s)) if s == 256 else dib_32(icon_pixels(s)) for s in ICON_SIZES]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, image in zip(ICON_SIZES, images):
        out += struct.pack('<BBBBHHII', s % 256, s % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b''.join(images)


def blank_cursor():
    """A 1-bit cursor image whose AND mask is all ones: nothing is drawn."""
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 1, 0, 0, 0, 0, 2, 0)
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    xor = b'\x00' * (4 * SIZE)
    mask = b'\xff' * (4 * SIZE)
    return header + palette + xor + mask


def directory(kind, image, hotspot=(0, 0), bits=32):
    entry_a, entry_b = (1, bits) if kind == 1 else hotspot
    head = struct.pack('<HHH', 0, kind, 1)
    entry = struct.pack('<BBBBHHII', SIZE, SIZE, 0, 0, entry_a, entry_b, len(image), 6 + 16)
    return head + entry + image


if __name__ == '__main__':
    import os
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, 'kvasaver.ico'), 'wb') as f:
        f.write(icon_file())
    with open(os.path.join(here, 'blank.cur'), 'wb') as f:
        f.write(directory(2, blank_cursor(), hotspot=(16, 16)))
