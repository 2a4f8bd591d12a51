#!/usr/bin/env python3
"""Draws the saver's icon (100) and cursor (100) and writes them as .ico/.cur.

The icon is a small monitor showing a sunset over a sea; the cursor is fully
transparent, so the pointer disappears while the show plays."""
import struct

SIZE = 32


def icon_pixels():
    """32x32 RGBA rows, top row first."""
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            a = 0
            r = g = b = 0
            if 2 <= x <= 29 and 3 <= y <= 23:  # the monitor frame
                a = 255
                r = g = b = 60
                if 4 <= x <= 27 and 5 <= y <= 21:  # the screen
                    if y < 15:  # sky: orange to purple
                        t = (y - 5) / 10
                        r, g, b = int(250 - 90 * t), int(160 - 120 * t), int(40 + 100 * t)
                        if (x - 16) ** 2 + (y - 15) ** 2 <= 16:
                            r, g, b = 255, 230, 90  # the sun
                    else:  # sea with bands of light
                        r, g, b = 20, 60 + (y - 15) * 8, 140
                        if y % 2 == 0 and 12 <= x <= 20:
                            r, g, b = 240, 200, 90
            if 13 <= x <= 18 and 24 <= y <= 26:  # the stand
                a, r, g, b = 255, 90, 90, 90
            if 9 <= x <= 22 and 27 <= y <= 28:
                a, r, g, b = 255, 90, 90, 90
            row.append((r, g, b, a))
        rows.append(row)
    return rows


def dib_32(rows):
    """A 32-bit icon image: header (double height), bottom-up XOR rows, AND mask."""
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b''.join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask = b''
    for row in reversed(rows):
        bits = 0
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits |= 1 << (31 - x)
        mask += struct.pack('>I', bits)
    return header + xor + mask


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
        f.write(directory(1, dib_32(icon_pixels())))
    with open(os.path.join(here, 'blank.cur'), 'wb') as f:
        f.write(directory(2, blank_cursor(), hotspot=(16, 16)))
