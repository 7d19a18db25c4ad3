#!/usr/bin/env python3
"""Generates the images and animations under resources/images (and the small
animations the page framework tests use). Plain Python 3, no packages:
PNG through zlib, GIF through a small LZW encoder. The output is the same
byte for byte on every run, so the generated files are committed and the
build never needs this script.

    tools/gen-assets.py            # write everything
    tools/gen-assets.py --check    # fail when a committed file is stale
"""

import math
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
IMAGES = os.path.join(ROOT, "resources", "images")
TEST_IMAGES = os.path.join(ROOT, "tests", "app", "pages_data", "images")

# The popup's colours: a deep plum that the style sheet's buttons match.
PLUM_DARK = (58, 18, 32)
PLUM = (88, 30, 50)
PLUM_LIGHT = (122, 48, 72)
ROSE = (211, 109, 137)
WHITE = (255, 255, 255)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(len(a)))


def coverage(inside, x, y, samples=4):
    """Share of a pixel's sub-samples for which inside(sx, sy) holds."""
    hits = 0
    step = 1.0 / samples
    for j in range(samples):
        for i in range(samples):
            if inside(x + (i + 0.5) * step, y + (j + 0.5) * step):
                hits += 1
    return hits / float(samples * samples)


def rounded_rect_inside(w, h, r):
    def inside(px, py):
        cx = min(max(px, r), w - r)
        cy = min(max(py, r), h - r)
        return (px - cx) ** 2 + (py - cy) ** 2 <= r * r
    return inside


def triangle_inside(a, b, c):
    def side(p, q, x, y):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    def inside(x, y):
        d1, d2, d3 = side(a, b, x, y), side(b, c, x, y), side(c, a, x, y)
        neg = d1 < 0 or d2 < 0 or d3 < 0
        pos = d1 > 0 or d2 > 0 or d3 > 0
        return not (neg and pos)
    return inside


# ---------------------------------------------------------------- PNG

def png(width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for p in row:
            raw.extend(p)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


# ---------------------------------------------------------------- GIF

def lzw(indices, min_code_size):
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bits = 0
    nbits = 0
    size = min_code_size + 1

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    table = {}
    next_code = end + 1
    emit(clear)
    prefix = None
    for k in indices:
        key = (prefix, k)
        if prefix is None:
            prefix = k
        elif key in table:
            prefix = table[key]
        else:
            emit(prefix)
            if next_code < 4096:
                table[key] = next_code
                next_code += 1
                if next_code > (1 << size) and size < 12:
                    size += 1
            else:
                emit(clear)
                table = {}
                next_code = end + 1
                size = min_code_size + 1
            prefix = k
    if prefix is not None:
        emit(prefix)
    emit(end)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def gif(width, height, palette, frames, delay_cs, loops):
    """frames: lists of palette indices, row by row. loops: None writes no
    loop extension (play once); 0 loops for ever; n plays n more times."""
    size_bits = max(1, (len(palette) - 1).bit_length())
    table_len = 1 << size_bits
    pal = list(palette) + [(0, 0, 0)] * (table_len - len(palette))
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", width, height, 0x80 | (size_bits - 1), 0, 0)
    for c in pal:
        data += bytes(c)
    if loops is not None:
        data += b"\x21\xff\x0bNETSCAPE2.0\x03\x01" + struct.pack("<H", loops) + b"\x00"
    min_code = max(2, size_bits)
    for frame in frames:
        data += b"\x21\xf9\x04" + bytes([0x04]) + struct.pack("<H", delay_cs) + b"\x00\x00"
        data += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        data.append(min_code)
        packed = lzw(frame, min_code)
        for i in range(0, len(packed), 255):
            block = packed[i:i + 255]
            data.append(len(block))
            data += block
        data.append(0)
    data += b"\x3b"
    return bytes(data)


# ---------------------------------------------------------------- images

def nav_bg():
    """The popup's background: a rounded plum panel with a lighter rim,
    stretched by the page's border image."""
    w, h, r = 600, 300, 14
    outer = rounded_rect_inside(w, h, r)
    inner = rounded_rect_inside(w - 4, h - 4, r - 2)
    rows = []
    for y in range(h):
        base = mix(PLUM_LIGHT, PLUM_DARK, y / (h - 1.0))
        row = []
        for x in range(w):
            edge = x < r + 1 or x > w - r - 2 or y < r + 1 or y > h - r - 2
            a = coverage(outer, x, y) if edge else 1.0
            if a == 0.0:
                row.append((0, 0, 0, 0))
                continue
            rim_edge = x < r + 3 or x > w - r - 4 or y < r + 3 or y > h - r - 4
            if rim_edge:
                t = coverage(lambda px, py: inner(px - 2, py - 2), x, y)
            else:
                t = 1.0
            c = mix(ROSE, base, t)
            row.append(c + (int(round(255 * a)),))
        rows.append(row)
    return png(w, h, rows)


def play_button(pressed):
    """The play button laid over an animation that has ended."""
    s = 46
    cx = cy = s / 2.0
    ring = lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= 22.0 ** 2
    disc = lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= 19.5 ** 2
    arrow = triangle_inside((18.0, 13.0), (18.0, 33.0), (34.0, 23.0))
    fill = ROSE if pressed else PLUM
    rows = []
    for y in range(s):
        row = []
        for x in range(s):
            a = coverage(ring, x, y)
            if a == 0.0:
                row.append((0, 0, 0, 0))
                continue
            c = mix(WHITE, fill, coverage(disc, x, y))
            c = mix(c, WHITE, coverage(arrow, x, y))
            row.append(c + (int(round(230 * a)),))
        rows.append(row)
    return png(s, s, rows)


def app_icon():
    """The application icon: a router with two antennas and a signal arc."""
    s = 64
    body = rounded_rect_inside(52, 18, 5)
    in_body = lambda x, y: body(x - 6, y - 36)
    left = lambda x, y: 14 <= x <= 18 and 14 <= y <= 38
    right = lambda x, y: 46 <= x <= 50 and 14 <= y <= 38
    def arc(x, y):
        d = math.hypot(x - 32, y - 30)
        return 12 <= d <= 16 and y < 26
    leds = lambda x, y: any((x - lx) ** 2 + (y - 45) ** 2 <= 4 for lx in (16, 24, 32))
    rows = []
    for yy in range(s):
        row = []
        for xx in range(s):
            a_body = coverage(in_body, xx, yy)
            a_ant = max(coverage(left, xx, yy), coverage(right, xx, yy))
            a_arc = coverage(arc, xx, yy)
            a = max(a_body, a_ant, a_arc)
            if a == 0.0:
                row.append((0, 0, 0, 0))
                continue
            c = PLUM if a_body >= max(a_ant, a_arc) else ROSE
            c = mix(c, (120, 230, 140), coverage(leds, xx, yy))
            row.append(c + (int(round(255 * a)),))
        rows.append(row)
    return png(s, s, rows)


def spinner_frames(size, dots, background, colour, shades):
    """A ring of dots whose brightness runs round; palette index 0 is the
    background, 1..shades the blends towards the colour."""
    palette = [background] + [mix(background, colour, (i + 1) / float(shades)) for i in range(shades)]
    c = size / 2.0
    ring = size * 0.34
    rad = size * 0.075
    frames = []
    for f in range(dots):
        frame = []
        for y in range(size):
            for x in range(size):
                best = 0
                for d in range(dots):
                    ang = 2 * math.pi * d / dots - math.pi / 2
                    dx = c + ring * math.cos(ang)
                    dy = c + ring * math.sin(ang)
                    cov = coverage(lambda px, py: (px - dx) ** 2 + (py - dy) ** 2 <= rad * rad, x, y, 3)
                    if cov == 0.0:
                        continue
                    age = (f - d) % dots
                    level = max(0.18, 1.0 - age / float(dots))
                    best = max(best, int(round(cov * level * shades)))
                frame.append(best)
        frames.append(frame)
    return palette, frames


def loading_gif():
    palette, frames = spinner_frames(72, 12, PLUM, WHITE, 15)
    return gif(72, 72, palette, frames, 8, 0)


def test_gif(loops):
    """Three small frames; with a finite loop count the animation ends."""
    palette = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)]
    frames = [[i + 1] * (16 * 16) for i in range(3)]
    return gif(16, 16, palette, frames, 2, loops)


def outputs():
    return [
        (os.path.join(IMAGES, "nav_bg.png"), nav_bg),
        (os.path.join(IMAGES, "movie_play_1.png"), lambda: play_button(True)),
        (os.path.join(IMAGES, "movie_play_3.png"), lambda: play_button(False)),
        (os.path.join(IMAGES, "icon101.png"), app_icon),
        (os.path.join(IMAGES, "loading.gif"), loading_gif),
        (os.path.join(TEST_IMAGES, "t_once.gif"), lambda: test_gif(1)),
        (os.path.join(TEST_IMAGES, "t_forever.gif"), lambda: test_gif(0)),
    ]


def main():
    check = "--check" in sys.argv[1:]
    stale = []
    for path, make in outputs():
        data = make()
        if check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        stale.append(path)
            except OSError:
                stale.append(path)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        print("wrote", os.path.relpath(path, ROOT))
    if stale:
        for p in stale:
            print("stale:", os.path.relpath(p, ROOT))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
