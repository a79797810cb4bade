#!/usr/bin/env python3
"""Draws Varnel's icon, a film frame with a subtitle bar, and writes it as a
multi-size Windows icon (16, 24, 32, 48 and 256 pixels).

    resources/make_icon.py [OUTPUT.ico]      (default: varnel.ico beside this script)

Only the standard library: every pixel is the average of 8 x 8 samples of
the shapes below, in a square whose sides run from 0 to 1. The small sizes
are 32-bit bitmaps with an AND mask, the 256-pixel one a PNG, as Windows
Vista and later expect. The output depends on nothing but this file, so the
committed varnel.ico can be checked against it.
"""
import struct
import sys
import zlib
from pathlib import Path

SIZES = (16, 24, 32, 48, 256)
SAMPLES = 8  # per side of a pixel

FILM = (0x26, 0x2A, 0x31)        # the film strip
HOLE = (0xF2, 0xF2, 0xF2)        # its sprocket holes
SKY_TOP = (0x2F, 0x80, 0xED)     # the picture, darker at the top
SKY_BOTTOM = (0x56, 0xCC, 0xF2)
BAR = (0x10, 0x12, 0x16)         # the subtitle bar
TEXT = (0xFF, 0xD8, 0x3A)        # its line of text


def rounded_rect(x0, y0, x1, y1, r):
    """Whether a point lies in a rectangle with corners rounded by r."""
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def layers(size):
    """The shapes from the back to the front: (inside, colour of (x, y), opacity)."""
    small = size <= 24
    out = [(rounded_rect(0.04, 0.10, 0.96, 0.90, 0.07), lambda x, y: FILM, 1.0)]
    holes = 3 if small else 5 if size <= 48 else 7
    hole_w = 0.84 / holes * 0.55
    for i in range(holes):
        x0 = 0.08 + 0.84 / holes * i + (0.84 / holes - hole_w) / 2
        for y0, y1 in ((0.14, 0.22), (0.78, 0.86)):
            out.append((rounded_rect(x0, y0, x0 + hole_w, y1, 0.015 if not small else 0.0),
                        lambda x, y: HOLE, 1.0))

    def sky(x, y):
        t = min(max((y - 0.27) / 0.46, 0.0), 1.0)
        return tuple(round(a + (b - a) * t) for a, b in zip(SKY_TOP, SKY_BOTTOM))
    out.append((rounded_rect(0.10, 0.27, 0.90, 0.73, 0.02), sky, 1.0))
    if small:
        # Too few pixels for text on a bar: the bar itself is the subtitle.
        out.append((rounded_rect(0.20, 0.55, 0.80, 0.66, 0.0), lambda x, y: TEXT, 1.0))
    else:
        out.append((rounded_rect(0.14, 0.52, 0.86, 0.70, 0.03), lambda x, y: BAR, 0.85))
        out.append((rounded_rect(0.22, 0.585, 0.56, 0.635, 0.02), lambda x, y: TEXT, 1.0))
        out.append((rounded_rect(0.60, 0.585, 0.78, 0.635, 0.02), lambda x, y: TEXT, 1.0))
    return out


def render(size):
    """Rows of straight (not premultiplied) RGBA pixels, the top row first."""
    shapes = layers(size)
    rows = []
    step = 1.0 / (size * SAMPLES)
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(SAMPLES):
                y = (py * SAMPLES + sy + 0.5) * step
                for sx in range(SAMPLES):
                    x = (px * SAMPLES + sx + 0.5) * step
                    cr = cg = cb = ca = 0.0
                    for inside, colour, opacity in shapes:
                        if inside(x, y):
                            c = colour(x, y)
                            cr = cr * (1 - opacity) + c[0] * opacity
                            cg = cg * (1 - opacity) + c[1] * opacity
                            cb = cb * (1 - opacity) + c[2] * opacity
                            ca = ca * (1 - opacity) + opacity
                    # Premultiplied sums, so that edges blend with the background.
                    r += cr
                    g += cg
                    b += cb
                    a += ca
            n = SAMPLES * SAMPLES
            alpha = a / n
            if alpha > 0:
                row += bytes((round(r / a), round(g / a), round(b / a), round(alpha * 255)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bitmap(size, rows):
    """A 32-bit BGRA DIB, bottom row first, with its 1-bit AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes(p for i in range(0, len(row), 4) for p in (row[i + 2], row[i + 1], row[i], row[i + 3]))
                      for row in reversed(rows))
    mask_stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x in range(size):
            if row[x * 4 + 3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + pixels + bytes(mask)


def icon():
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(size, rows) if size >= 256 else bitmap(size, rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


if __name__ == "__main__":
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("varnel.ico")
    target.write_bytes(icon())
