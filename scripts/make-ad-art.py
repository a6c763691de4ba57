#!/usr/bin/env python3
"""Draws the picture of the built-in house advertisement, assets/ads/house-songs.png.

    python3 scripts/make-ad-art.py [OUT.png]

Standard library only: shapes are filled through their signed distances (one pixel of soft
edge), and the PNG is written with zlib. The result is committed; run this again only to change
the picture.
"""
import math
import random
import struct
import sys
import zlib

W, H = 960, 860
HORIZON = 560

img = [[0.0, 0.0, 0.0] for _ in range(W * H)]


def mix(a, b, t):
    return [a[i] + (b[i] - a[i]) * t for i in range(3)]


def blend(x, y, colour, alpha):
    if alpha <= 0 or x < 0 or y < 0 or x >= W or y >= H:
        return
    p = img[y * W + x]
    a = min(alpha, 1.0)
    p[0] += (colour[0] - p[0]) * a
    p[1] += (colour[1] - p[1]) * a
    p[2] += (colour[2] - p[2]) * a


def add(x, y, colour, amount):
    if amount <= 0 or x < 0 or y < 0 or x >= W or y >= H:
        return
    p = img[y * W + x]
    for i in range(3):
        p[i] = min(255.0, p[i] + colour[i] * amount)


def coverage(d):
    """Share of a pixel covered by a shape whose signed distance at its centre is d."""
    return max(0.0, min(1.0, 0.5 - d))


def rounded_box_distance(px, py, x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    outside = math.hypot(max(qx, 0), max(qy, 0))
    return outside + min(max(qx, qy), 0) - r


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - dx * t, py - ay - dy * t)


def sky_and_floor():
    top, middle, low = [18, 8, 48], [58, 14, 104], [196, 46, 138]
    floor_near, floor_far = [12, 4, 30], [52, 10, 78]
    for y in range(H):
        if y < HORIZON:
            t = y / HORIZON
            c = mix(top, middle, t / 0.6) if t < 0.6 else mix(middle, low, (t - 0.6) / 0.4)
        else:
            c = mix(floor_far, floor_near, ((y - HORIZON) / (H - HORIZON)) ** 0.7)
        row = y * W
        for x in range(W):
            img[row + x] = list(c)


def stars():
    rnd = random.Random(7)
    for _ in range(70):
        x, y = rnd.uniform(10, W - 10), rnd.uniform(8, HORIZON - 160)
        r = rnd.choice([0.8, 1.0, 1.2, 1.6, 2.2])
        a = rnd.uniform(0.35, 0.95)
        for yy in range(int(y - 4), int(y + 5)):
            for xx in range(int(x - 4), int(x + 5)):
                blend(xx, yy, [255, 240, 255], a * coverage(math.hypot(xx + 0.5 - x, yy + 0.5 - y) - r))


def sun(cx, cy, r):
    # A glow around it, then the disc: yellow at the top to pink at the bottom, its lower half cut
    # by gaps that widen towards the horizon.
    glow = [255, 70, 170]
    reach = 170
    for y in range(max(0, int(cy - r - reach)), min(HORIZON, int(cy + r + reach))):
        for x in range(max(0, int(cx - r - reach)), min(W, int(cx + r + reach))):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy) - r
            if d > 0:
                add(x, y, glow, 0.32 * math.exp(-d / 55))
    gaps = [(cy + r * k, 3 + 5 * i) for i, k in enumerate([0.12, 0.3, 0.46, 0.6, 0.73, 0.85])]
    for y in range(int(cy - r - 2), min(HORIZON, int(cy + r + 2))):
        py = y + 0.5
        t = (py - (cy - r)) / (2 * r)
        colour = mix([255, 226, 96], [255, 120, 90], t / 0.55) if t < 0.55 else mix(
            [255, 120, 90], [255, 52, 150], (t - 0.55) / 0.45)
        cut = 1.0
        for gy, gh in gaps:
            cut = min(cut, max(0.0, min(1.0, abs(py - gy) - gh / 2 + 0.5)))
        for x in range(int(cx - r - 2), int(cx + r + 2)):
            a = coverage(math.hypot(x + 0.5 - cx, py - cy) - r) * cut
            blend(x, y, colour, a)


def mountains():
    rnd = random.Random(3)
    # Ridges as heights above the horizon, far ones paler.
    for shade, peak, seed_step in [([92, 24, 120], 120, 90), ([46, 10, 74], 80, 60)]:
        points = []
        x = -40
        while x < W + 80:
            edge = min(x, W - x)
            lift = peak * (0.35 + 0.65 * max(0.0, 1 - edge / 330))
            points.append((x, HORIZON - rnd.uniform(0.35, 1.0) * lift))
            x += rnd.uniform(seed_step * 0.6, seed_step * 1.4)
        for x in range(W):
            px = x + 0.5
            for (ax, ay), (bx, by) in zip(points, points[1:]):
                if ax <= px < bx:
                    ridge = ay + (by - ay) * (px - ax) / (bx - ax)
                    break
            for y in range(int(ridge) - 1, HORIZON + 1):
                blend(x, y, shade, coverage(ridge - (y + 0.5)))


def floor_grid():
    pink, cyan = [255, 80, 200], [90, 230, 255]
    vx = W / 2
    depth = H - HORIZON
    rows = [HORIZON + depth * (1 / z) ** 1.0 for z in [1.0, 1.35, 1.8, 2.5, 3.5, 5.2, 8.0, 14.0]]
    for y in range(HORIZON, H):
        py = y + 0.5
        near = (py - HORIZON) / depth  # 0 at the horizon, 1 at the bottom
        width = 0.6 + 2.4 * near
        row_d = min(abs(py - ry) for ry in rows)
        for x in range(W):
            px = x + 0.5
            # Lines fan out from the vanishing point; at this height they are `spacing` apart.
            spacing = 150 * near + 1e-6
            k = round((px - vx) / spacing)
            col_d = abs(px - vx - k * spacing) * 1.0
            # Where the lines crowd together they would only shimmer: they fade out instead.
            if spacing < 14:
                col_d += (14 - spacing) * 0.6
            d = min(row_d, col_d)
            c = mix(pink, cyan, min(1.0, near * 1.3))
            add(x, y, c, 0.9 * coverage(d - width / 2) * (0.35 + 0.65 * near))
            add(x, y, c, 0.22 * math.exp(-max(0.0, d - width / 2) / (3 + 5 * near)) * near)
    for y in range(HORIZON - 40, HORIZON + 40):
        d = abs(y + 0.5 - HORIZON)
        for x in range(W):
            add(x, y, [255, 110, 210], 0.55 * math.exp(-d / 9))


def tile(x0, y0, x1, y1, lit):
    r = 16
    pad = 140 if lit else 80
    glow = [120, 235, 255] if lit else [120, 90, 255]
    # A trail above it, as if it were falling: brightest next to the tile and down its middle.
    half = (x1 - x0) / 2 - 8
    for y in range(max(0, int(y0 - 260)), int(y0)):
        t = (y - (y0 - 260)) / 260
        for x in range(int(x0), int(x1)):
            across = abs(x + 0.5 - (x0 + x1) / 2) / half
            if across < 1:
                add(x, y, glow, 0.2 * t * t * (1 - across * across))
    for y in range(max(0, int(y0 - pad)), min(H, int(y1 + pad))):
        for x in range(max(0, int(x0 - pad)), min(W, int(x1 + pad))):
            px, py = x + 0.5, y + 0.5
            d = rounded_box_distance(px, py, x0, y0, x1, y1, r)
            if d > 0:
                add(x, y, glow, (0.5 if lit else 0.28) * math.exp(-d / (22 if lit else 12)))
                continue
            t = (py - y0) / (y1 - y0)
            if lit:
                c = mix([255, 255, 255], [196, 222, 255], t)
            else:
                c = mix([70, 68, 92], [14, 12, 26], t)
            blend(x, y, c, coverage(d))
            # Rim and gloss.
            rim = coverage(abs(d + 2.5) - 2.5)
            blend(x, y, [170, 245, 255] if lit else [150, 140, 200], rim * 0.9)
            gloss_bottom = y0 + (y1 - y0) * 0.42
            if py < gloss_bottom:
                g = rounded_box_distance(px, py, x0 + 9, y0 + 9, x1 - 9, gloss_bottom, r - 8)
                blend(x, y, [255, 255, 255], coverage(g) * 0.25 * (1 - (py - y0) / (gloss_bottom - y0)))


def sparkle(cx, cy, size, alpha):
    for y in range(int(cy - size - 2), int(cy + size + 3)):
        for x in range(int(cx - size - 2), int(cx + size + 3)):
            dx, dy = abs(x + 0.5 - cx), abs(y + 0.5 - cy)
            # A four-pointed star: thin along both axes, fading with distance.
            arm = min(dx * (1 + 6 * dy / size), dy * (1 + 6 * dx / size))
            a = coverage(arm - 1.2) * max(0.0, 1 - max(dx, dy) / size)
            add(x, y, [255, 255, 255], alpha * a)


def note(x, y, s, alpha):
    """An eighth note whose head's centre is at (x, y); s is the head's width."""
    white = [255, 255, 255]
    hx, hy = s / 2, s / 2.8
    stem_x = x + hx * 0.86
    top = y - s * 2.6
    # The flag: a curve from the top of the stem, thinner towards its tip.
    curve = [(0, 0), (0.3, 0.3), (0.62, 0.62), (0.78, 1.0), (0.74, 1.35), (0.58, 1.7)]
    pts = [(stem_x + s * cx_, top + s * cy_) for cx_, cy_ in curve]
    flag_parts = [(pts[i], pts[i + 1], 0.13 - 0.016 * i) for i in range(len(pts) - 1)]
    for yy in range(int(top - 4), int(y + hy + 4)):
        for xx in range(int(x - hx - 4), int(stem_x + s * 1.0)):
            px, py = xx + 0.5, yy + 0.5
            # The head: an ellipse tilted by -20 degrees.
            c, sn = math.cos(-0.35), math.sin(-0.35)
            ex, ey = (px - x) * c - (py - y) * sn, (px - x) * sn + (py - y) * c
            head = (math.hypot(ex / hx, ey / hy) - 1) * min(hx, hy)
            stem = segment_distance(px, py, stem_x, y - hy * 0.3, stem_x, top) - s * 0.07
            flag = min(segment_distance(px, py, *a, *b) - s * w for a, b, w in flag_parts)
            d = min(head, stem, flag)
            blend(xx, yy, white, alpha * coverage(d))


def vignette():
    for y in range(H):
        for x in range(W):
            dx, dy = (x + 0.5) / W - 0.5, (y + 0.5) / H - 0.5
            k = max(0.0, math.hypot(dx * 1.1, dy) - 0.42) * 1.1
            p = img[y * W + x]
            f = 1 - min(0.55, k)
            p[0] *= f
            p[1] *= f
            p[2] *= f


def write_png(path):
    raw = bytearray()
    prev = bytes(W * 3)
    for y in range(H):
        line = bytes(
            int(max(0, min(255, round(v)))) for x in range(W) for v in img[y * W + x])
        # Each row with the filter that leaves the least to compress (none, sub or up).
        sub = bytes((line[i] - (line[i - 3] if i >= 3 else 0)) & 255 for i in range(len(line)))
        up = bytes((line[i] - prev[i]) & 255 for i in range(len(line)))
        cost = lambda f: sum(b if b < 128 else 256 - b for b in f)
        kind, data = min([(0, line), (1, sub), (2, up)], key=lambda kf: cost(kf[1]))
        raw.append(kind)
        raw += data
        prev = line

    def chunk(tag, body):
        return (struct.pack(">I", len(body)) + tag + body +
                struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "assets/ads/house-songs.png"
    sky_and_floor()
    stars()
    sun(W / 2, 400, 215)
    mountains()
    floor_grid()
    tile(92, 150, 232, 372, lit=False)
    tile(734, 318, 874, 520, lit=True)
    tile(250, 24, 370, 150, lit=False)
    sparkle(870, 300, 30, 0.95)
    sparkle(720, 520, 20, 0.8)
    sparkle(230, 500, 14, 0.6)
    note(640, 150, 44, 0.85)
    note(150, 470, 34, 0.6)
    vignette()
    write_png(out)


if __name__ == "__main__":
    main()
