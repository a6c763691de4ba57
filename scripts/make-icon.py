#!/usr/bin/env python3
"""Draws the application icon at the hicolor theme's sizes, packaging/icons/tilefall-N.png.

    python3 scripts/make-icon.py [OUT-DIR]

Standard library only: every shape is a signed distance, sampled 4 x 4 per pixel, and the
PNGs (RGBA) are written with zlib. The results are committed; run this again only to change
the icon.
"""
import math
import os
import struct
import sys
import zlib

SIZES = [16, 24, 32, 48, 64, 128, 256, 512]
SAMPLES = 4


def rounded_box(px, py, x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


# The icon on a unit square (0..1, y down): a dark violet card with four lanes, two dark tiles
# falling and one lit tile crossing a glowing judgement line.
LANES = [0.16, 0.36, 0.56, 0.76]
LANE_W = 0.18
TILES = [(0, 0.14, 0.40, False), (2, 0.04, 0.30, False), (1, 0.50, 0.80, True), (3, 0.40, 0.62, False)]
LINE_Y = 0.70


def shade(u, v):
    """Colour (r, g, b, a) of the icon at (u, v)."""
    card = rounded_box(u, v, 0.04, 0.04, 0.96, 0.96, 0.2)
    if card > 0:
        return (0, 0, 0, 0)
    colour = mix((0.10, 0.05, 0.28), (0.55, 0.12, 0.48), v)
    for x in LANES[1:]:
        if abs(u - (x - 0.01)) < 0.004:
            colour = mix(colour, (1, 1, 1), 0.15)
    glow = math.exp(-((v - LINE_Y) / 0.025) ** 2)
    colour = mix(colour, (0.45, 0.95, 1.0), 0.55 * glow)
    for lane, top, bottom, lit in TILES:
        x0 = LANES[lane]
        d = rounded_box(u, v, x0, top, x0 + LANE_W - 0.02, bottom, 0.03)
        if d < 0:
            if lit:
                colour = mix((0.35, 0.95, 1.0), (0.95, 1.0, 1.0), (v - top) / (bottom - top))
            else:
                colour = mix((0.04, 0.02, 0.10), (0.12, 0.08, 0.22), (v - top) / (bottom - top))
        elif lit and d < 0.05:
            colour = mix(colour, (0.45, 0.95, 1.0), 0.5 * (1 - d / 0.05))
    # A soft edge so that the card does not look cut out at small sizes.
    alpha = min(1.0, -card / 0.01)
    return colour + (alpha,)


def render(size):
    rows = bytearray()
    for y in range(size):
        rows.append(0)
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    u = (x + (sx + 0.5) / SAMPLES) / size
                    v = (y + (sy + 0.5) / SAMPLES) / size
                    r, g, b, a = shade(u, v)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            a = acc[3] / n
            if a > 0:
                rows.extend(int(min(1.0, acc[i] / acc[3]) * 255 + 0.5) for i in range(3))
            else:
                rows.extend((0, 0, 0))
            rows.append(int(a * 255 + 0.5))
    return bytes(rows)


def write_png(path, size, raw):
    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "packaging/icons"
    os.makedirs(out, exist_ok=True)
    for size in SIZES:
        write_png(os.path.join(out, "tilefall-%d.png" % size), size, render(size))


if __name__ == "__main__":
    main()
