#!/usr/bin/env python3
"""Generates the images and animations under resources/images (and the small
animations the page framework tests use). Plain Python 3, no packages:
PNG through zlib, GIF through a small LZW encoder. The output is the same
byte for byte on every run, so the generated files are committed and the
build never needs this script.

    tools/gen-assets.py            # write everything
    tools/gen-assets.py --check    # fail when a committed file is stale,
                                   # missing, or not one of the script's own

resources/images holds nothing else, so the build compiles that folder in
whole.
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
    """pixels: rows of (r, g, b, a) tuples. An image without any transparent
    pixel is stored without its alpha channel: the same pixels, decoded by
    the program straight into an opaque image, with less to inflate and no
    conversion on the way to the screen."""
    opaque = all(p[3] == 255 for row in pixels for p in row)
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for p in row:
            raw.extend(p[:3] if opaque else p)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2 if opaque else 6, 0, 0, 0)
    # zlib's fastest level: its streams inflate in about 60% of the time of
    # level 9's (the background, 1042 x 819: 3.1 against 4.3 ms), which the
    # program pays at start and on first paint; a few KiB more in the
    # executable.
    data = zlib.compress(bytes(raw), 1)
    if png_pixels(width, height, 2 if opaque else 6, data) != pixels:
        raise AssertionError("PNG encoding changed the pixels")
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", data) + chunk(b"IEND", b""))


def png_pixels(width, height, colour_type, data):
    """The rows of (r, g, b, a) tuples that a decoder reads back from the
    IDAT data written above (no row filters)."""
    raw = zlib.decompress(data)
    step = 3 if colour_type == 2 else 4
    stride = 1 + width * step
    rows = []
    for y in range(height):
        row = raw[y * stride + 1:(y + 1) * stride]
        rows.append([tuple(row[x:x + 3]) + ((255,) if step == 3 else (row[x + 3],))
                     for x in range(0, len(row), step)])
    return rows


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


def gif(width, height, palette, frames, delay_cs, loops, transparent=None):
    """frames: lists of palette indices, row by row. loops: None writes no
    loop extension (play once); 0 loops for ever; n plays n more times.
    transparent: a palette index shown as see-through; each frame is then
    cleared before the next, or the earlier frames would shine through."""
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
        if transparent is None:
            data += b"\x21\xf9\x04" + bytes([0x04]) + struct.pack("<H", delay_cs) + b"\x00\x00"
        else:
            data += b"\x21\xf9\x04" + bytes([0x09]) + struct.pack("<H", delay_cs) + bytes([transparent, 0])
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
    # Laid over every kind of page: only the dots are drawn, the rest is
    # see-through. Their soft edges blend towards the popups' plum.
    palette, frames = spinner_frames(72, 12, PLUM, WHITE, 15)
    return gif(72, 72, palette, frames, 8, 0, transparent=0)


def test_gif(loops):
    """Three small frames; with a finite loop count the animation ends."""
    palette = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)]
    frames = [[i + 1] * (16 * 16) for i in range(3)]
    return gif(16, 16, palette, frames, 2, loops)


# ---------------------------------------------------------------- guides

GUIDE_W, GUIDE_H = 320, 150
GUIDE_PALETTE = [PLUM, WHITE, ROSE, PLUM_LIGHT, (120, 230, 140), PLUM_DARK, (190, 186, 196), (96, 60, 74)]
G_BG, G_WHITE, G_ROSE, G_LIGHT, G_GREEN, G_DARK, G_GREY, G_OFF = range(8)


class Canvas:
    """One frame of a guide animation: palette indices, drawn without
    smoothing (a GIF has no alpha to blend with)."""

    def __init__(self):
        self.px = [G_BG] * (GUIDE_W * GUIDE_H)

    def fill(self, inside, colour, box):
        x0, y0, x1, y1 = (max(0, int(box[0])), max(0, int(box[1])),
                          min(GUIDE_W, int(box[2]) + 1), min(GUIDE_H, int(box[3]) + 1))
        for y in range(y0, y1):
            for x in range(x0, x1):
                if inside(x + 0.5, y + 0.5):
                    self.px[y * GUIDE_W + x] = colour

    def rect(self, x, y, w, h, colour, r=0):
        if r:
            shape = rounded_rect_inside(w, h, r)
            self.fill(lambda px, py: shape(px - x, py - y), colour, (x, y, x + w, y + h))
        else:
            self.fill(lambda px, py: x <= px <= x + w and y <= py <= y + h, colour, (x, y, x + w, y + h))

    def disc(self, cx, cy, r, colour):
        self.fill(lambda px, py: (px - cx) ** 2 + (py - cy) ** 2 <= r * r, colour,
                  (cx - r, cy - r, cx + r, cy + r))

    def arc(self, cx, cy, r, width, colour):
        """The upper quarter-circle band of a WiFi sign."""
        def inside(px, py):
            d = math.hypot(px - cx, py - cy)
            return r - width <= d <= r and py <= cy and abs(px - cx) <= (cy - py)
        self.fill(inside, colour, (cx - r, cy - r, cx + r, cy))

    def line(self, ax, ay, bx, by, width, colour):
        dx, dy = bx - ax, by - ay
        length2 = float(dx * dx + dy * dy) or 1.0

        def inside(px, py):
            t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
            return (px - ax - t * dx) ** 2 + (py - ay - t * dy) ** 2 <= (width / 2.0) ** 2
        self.fill(inside, colour, (min(ax, bx) - width, min(ay, by) - width,
                                   max(ax, bx) + width, max(ay, by) + width))


def draw_router(c, x, y, leds):
    """A router 120 wide with two antennas; leds: four palette indices."""
    c.rect(x + 14, y - 34, 6, 38, G_GREY, 3)
    c.rect(x + 100, y - 34, 6, 38, G_GREY, 3)
    c.rect(x, y, 120, 38, G_ROSE, 8)
    c.rect(x + 3, y + 3, 114, 32, G_LIGHT, 6)
    for i, led in enumerate(leds):
        c.disc(x + 24 + i * 24, y + 19, 5, led)


def draw_pc(c, x, y, lit):
    """A desktop monitor on a stand; lit draws a bright screen."""
    c.rect(x, y, 90, 62, G_ROSE, 6)
    c.rect(x + 5, y + 5, 80, 52, G_WHITE if lit else G_DARK, 3)
    c.rect(x + 38, y + 62, 14, 14, G_GREY)
    c.rect(x + 22, y + 76, 46, 6, G_GREY, 3)


def draw_laptop(c, x, y, lit):
    c.rect(x + 10, y, 100, 64, G_ROSE, 6)
    c.rect(x + 15, y + 5, 90, 54, G_WHITE if lit else G_DARK, 3)
    c.rect(x, y + 64, 120, 10, G_GREY, 4)


def guide_gif(frames):
    """frames: callables drawing onto a fresh canvas; plays three times."""
    data = []
    for draw in frames:
        c = Canvas()
        draw(c)
        data.append(c.px)
    return gif(GUIDE_W, GUIDE_H, GUIDE_PALETTE, data, 60, 2)


def g_power():
    """The router is plugged in, then its power light turns green."""
    def frame(plug_x, leds):
        def draw(c):
            draw_router(c, 40, 70, leds)
            c.line(160, 89, plug_x, 89, 6, G_GREY)
            c.rect(plug_x, 78, 26, 22, G_WHITE, 4)
            c.rect(plug_x + 26, 84, 10, 3, G_GREY)
            c.rect(plug_x + 26, 91, 10, 3, G_GREY)
            c.rect(286, 60, 22, 60, G_DARK, 4)
        return draw
    off = [G_OFF] * 4
    return guide_gif([frame(200, off), frame(225, off), frame(250, off),
                      frame(250, [G_GREEN] + [G_OFF] * 3), frame(250, [G_GREEN] * 4)])


def g_reset():
    """A pin presses the reset hole until every light flashes."""
    def frame(pin_x, leds):
        def draw(c):
            draw_router(c, 60, 70, leds)
            c.disc(186, 89, 4, G_DARK)
            c.line(pin_x, 89, pin_x + 90, 89, 3, G_WHITE)
            c.disc(pin_x + 92, 89, 6, G_ROSE)
        return draw
    green = [G_GREEN] * 4
    off = [G_OFF] * 4
    return guide_gif([frame(220, green), frame(200, green), frame(190, green),
                      frame(190, off), frame(190, green), frame(190, off), frame(220, green)])


def g_wifi_diag():
    """A network cable runs from the PC to the router."""
    def frame(reach, lan):
        def draw(c):
            draw_pc(c, 20, 34, True)
            draw_router(c, 180, 80, [G_GREEN, G_GREEN, G_GREEN if lan else G_OFF, G_OFF])
            if reach > 0:
                c.line(110, 100, 110 + reach, 100, 5, G_WHITE)
        return draw
    return guide_gif([frame(0, False), frame(25, False), frame(50, False),
                      frame(70, False), frame(70, True)])


def g_wifi_radio():
    """The laptop's wireless switch goes on and the signal appears."""
    def frame(on, arcs):
        def draw(c):
            draw_laptop(c, 30, 50, on)
            c.rect(190, 96, 50, 22, G_DARK, 11)
            c.disc(229 if on else 201, 107, 9, G_GREEN if on else G_GREY)
            for i in range(arcs):
                c.arc(260, 80, 16 + i * 14, 7, G_WHITE)
            c.disc(260, 80, 4, G_WHITE if arcs else G_BG)
        return draw
    return guide_gif([frame(False, 0), frame(False, 0), frame(True, 0), frame(True, 1),
                      frame(True, 2), frame(True, 3)])


def g_wan_guide():
    """The broadband cable goes into the router's yellow WAN port and its
    internet light turns green."""
    def frame(plug_x, leds):
        def draw(c):
            draw_router(c, 40, 70, leds)
            c.rect(150, 80, 14, 18, G_DARK, 2)
            c.rect(152, 82, 10, 14, G_ROSE, 2)
            c.line(330, 89, plug_x + 20, 89, 6, G_ROSE)
            c.rect(plug_x, 80, 22, 18, G_WHITE, 3)
        return draw
    base = [G_GREEN, G_OFF, G_OFF, G_OFF]
    return guide_gif([frame(250, base), frame(220, base), frame(190, base),
                      frame(166, base), frame(166, [G_GREEN, G_GREEN, G_OFF, G_OFF])])


# ------------------------------------------- guide animations (setup entry)

class MovieCanvas:
    """One frame of a flat-coloured animation: palette indices, shapes
    painted in order, each only over its bounding box."""

    def __init__(self, w, h, background=0):
        self.w, self.h = w, h
        self.px = [background] * (w * h)

    def fill(self, box, index, inside=None):
        x0, y0, x1, y1 = (int(math.floor(v)) for v in box)
        for y in range(max(0, y0), min(self.h, y1 + 1)):
            row = y * self.w
            for x in range(max(0, x0), min(self.w, x1 + 1)):
                if inside is None or inside(x + 0.5, y + 0.5):
                    self.px[row + x] = index

    def rect(self, x, y, w, h, index):
        self.fill((x, y, x + w - 1, y + h - 1), index)

    def rounded(self, x, y, w, h, r, index):
        inside = rounded_rect_inside(w, h, r)
        self.fill((x, y, x + w, y + h), index, lambda px, py: inside(px - x, py - y))

    def circle(self, cx, cy, r, index):
        self.fill((cx - r, cy - r, cx + r, cy + r), index,
                  lambda px, py: (px - cx) ** 2 + (py - cy) ** 2 <= r * r)

    def ring(self, cx, cy, r, width, index):
        inner = (r - width) ** 2
        self.fill((cx - r, cy - r, cx + r, cy + r), index,
                  lambda px, py: inner <= (px - cx) ** 2 + (py - cy) ** 2 <= r * r)

    def line(self, points, width, index):
        """A thick polyline."""
        half = width / 2.0
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            dx, dy = bx - ax, by - ay
            length2 = float(dx * dx + dy * dy) or 1.0

            def inside(px, py, ax=ax, ay=ay, dx=dx, dy=dy, length2=length2):
                t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
                qx, qy = ax + t * dx - px, ay + t * dy - py
                return qx * qx + qy * qy <= half * half
            self.fill((min(ax, bx) - half, min(ay, by) - half, max(ax, bx) + half, max(ay, by) + half),
                      index, inside)


ENTRY_PALETTE = [PLUM, PLUM_LIGHT, WHITE, ROSE, (170, 170, 178), (64, 64, 72), (96, 214, 120), PLUM_DARK]
(E_BG, E_PANEL, E_WHITE, E_ROSE, E_GREY, E_DARK, E_GREEN, E_SHADE) = range(8)


def draw_front_router(c, x, y, w, h, lit):
    """A router seen from the front: body, two antennas, four lamps."""
    c.rect(x + 18, y - 34, 6, 40, E_GREY)
    c.rect(x + w - 24, y - 34, 6, 40, E_GREY)
    c.rounded(x, y, w, h, 10, E_WHITE)
    c.rect(x + 8, y + h - 12, w - 16, 4, E_GREY)
    for i in range(4):
        c.circle(x + 26 + i * 22, y + h / 2.0 - 4, 5, E_GREEN if i < lit else E_GREY)


def setup_guide_gif():
    """How to set up: the power plug goes into the router, then the
    broadband cable, and the router's lamps light up."""
    w, h = 500, 160
    frames = []
    steps = 14
    for f in range(steps):
        c = MovieCanvas(w, h)
        c.rounded(8, 8, w - 16, h - 16, 14, E_SHADE)
        # Wall socket (left) and broadband socket (right).
        c.rounded(28, 52, 48, 62, 8, E_PANEL)
        c.circle(44, 83, 5, E_DARK)
        c.circle(60, 83, 5, E_DARK)
        c.rounded(w - 76, 52, 48, 62, 8, E_PANEL)
        c.rect(w - 62, 72, 20, 22, E_DARK)
        draw_front_router(c, 190, 64, 120, 52, 0 if f < 6 else min(4, f - 5))
        # The power plug travels in frames 0-5, the cable in 5-10.
        p = min(1.0, f / 5.0)
        plug_x = 80 + p * (184 - 80)
        c.line([(52, 110), (52, 134), (plug_x - 10, 134), (plug_x - 10, 100)], 5, E_DARK)
        c.rect(plug_x - 16, 92, 14, 12, E_ROSE)
        q = max(0.0, min(1.0, (f - 5) / 5.0))
        if f >= 5:
            jack_x = w - 90 - q * (w - 90 - 316)
            c.line([(w - 52, 110), (w - 52, 140), (jack_x + 10, 140), (jack_x + 10, 100)], 5, E_ROSE)
            c.rect(jack_x + 4, 92, 14, 12, E_WHITE)
        frames.append(c.px)
    frames += [frames[-1]] * 6
    return gif(w, h, ENTRY_PALETTE, frames, 20, None)


def find_mac_gif():
    """Where the MAC address is: the label under the router, with a lens
    coming over its address line."""
    w, h = 260, 179
    frames = []
    steps = 10
    for f in range(steps):
        c = MovieCanvas(w, h)
        # The router turned over, its label in the middle.
        c.rounded(20, 36, 220, 110, 14, E_WHITE)
        c.circle(44, 126, 8, E_GREY)
        c.circle(216, 126, 8, E_GREY)
        c.rounded(70, 58, 120, 70, 6, E_PANEL)
        for i in range(4):
            c.rect(80, 68 + i * 14, 100 - (i % 2) * 30, 6, E_GREY)
        t = min(1.0, f / 6.0)
        if f >= 6:
            c.rect(78, 94, 104, 10, E_ROSE)
            c.rect(80, 96, 100, 6, E_WHITE)
        lx = 210 - t * (210 - 128)
        ly = 160 - t * (160 - 99)
        c.line([(lx + 18, ly + 18), (lx + 34, ly + 34)], 8, E_DARK)
        c.ring(lx, ly, 26, 5, E_DARK)
        frames.append(c.px)
    frames += [frames[-1]] * 6
    return gif(w, h, ENTRY_PALETTE, frames, 20, None)


# ------------------------------------------------- main status frame art
# Shapes as signed distances (negative inside), so one evaluation per pixel
# gives a smooth edge; the large images stay quick to make.

def sd_round_rect(px, py, x, y, w, h, r):
    cx, cy = x + w / 2.0, y + h / 2.0
    qx = abs(px - cx) - (w / 2.0 - r)
    qy = abs(py - cy) - (h / 2.0 - r)
    out = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return out + min(max(qx, qy), 0.0) - r


def sd_circle(px, py, cx, cy, r):
    return math.hypot(px - cx, py - cy) - r


def sd_segment(px, py, ax, ay, bx, by, half):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / float(dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy) - half


def sd_ring_arc(px, py, cx, cy, r, half, a0, a1):
    """A stroke along a circle from angle a0 to a1 (degrees, y down)."""
    ang = math.degrees(math.atan2(py - cy, px - cx)) % 360.0
    lo, hi = a0 % 360.0, a1 % 360.0
    inside = lo <= ang <= hi if lo <= hi else (ang >= lo or ang <= hi)
    if inside:
        return abs(math.hypot(px - cx, py - cy) - r) - half
    ends = []
    for a in (a0, a1):
        ex = cx + r * math.cos(math.radians(a))
        ey = cy + r * math.sin(math.radians(a))
        ends.append(math.hypot(px - ex, py - ey) - half)
    return min(ends)


def alpha_of(d):
    return max(0.0, min(1.0, 0.5 - d))


def over(dst, src, a):
    """src colour over the rgba dst with coverage a."""
    if a <= 0.0:
        return dst
    sa = a
    da = dst[3] / 255.0
    oa = sa + da * (1.0 - sa)
    if oa <= 0.0:
        return (0, 0, 0, 0)
    rgb = tuple(int(round((src[i] * sa + dst[i] * da * (1.0 - sa)) / oa)) for i in range(3))
    return rgb + (int(round(oa * 255)),)


def render(w, h, layers):
    """layers: (shade(px, py) -> (rgb, coverage)) painted in order."""
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            px, py = x + 0.5, y + 0.5
            p = (0, 0, 0, 0)
            for layer in layers:
                rgb, a = layer(px, py)
                p = over(p, rgb, a)
            row.append(p)
        rows.append(row)
    return png(w, h, rows)


def solid(rgb, sd, opacity=1.0):
    return lambda px, py: (rgb, alpha_of(sd(px, py)) * opacity)


def union(*sds):
    return lambda px, py: min(s(px, py) for s in sds)


GREEN = (163, 214, 2)
SALMON = (211, 139, 112)
PLUM_DEEP = (40, 12, 24)
CREAM = (236, 222, 200)


def main_bg():
    """The main frame's background: a plum field with a darker title band
    and a cream footer plate behind the version line."""
    w, h = 1042, 819
    rows = []
    band = [mix(PLUM_DEEP, PLUM_DARK, y / 70.0) for y in range(72)]
    field = [mix(PLUM_DARK, PLUM_DEEP, (y - 72) / float(h - 72)) for y in range(h)]
    plate = lambda px, py: sd_round_rect(px, py, 30, 634, 590, 48, 10)
    logo = union(lambda px, py: sd_round_rect(px, py, 26, 36, 40, 14, 4),
                 lambda px, py: sd_segment(px, py, 34, 36, 30, 18, 1.6),
                 lambda px, py: sd_segment(px, py, 58, 36, 62, 18, 1.6))
    leds = lambda px, py: min(sd_circle(px, py, 34 + 7 * i, 43, 1.8) for i in range(3))
    for y in range(h):
        row = []
        for x in range(w):
            if y < 70:
                c = band[y]
            elif y < 72:
                c = ROSE
            else:
                c = field[y]
            p = c + (255,)
            if 620 <= y <= 690 and x < 630:
                p = over(p, CREAM, alpha_of(plate(x + 0.5, y + 0.5)))
            elif y < 70 and x < 80:
                p = over(p, ROSE, alpha_of(logo(x + 0.5, y + 0.5)))
                p = over(p, (120, 230, 140), alpha_of(leds(x + 0.5, y + 0.5)))
            row.append(p)
        rows.append(row)
    return png(w, h, rows)


def tab_icon(kind):
    """The large symbol in the lower part of a tab card."""
    cx, cy = 147.0, 122.0
    if kind == "router":
        body = lambda px, py: sd_round_rect(px, py, cx - 44, cy + 4, 88, 28, 7)
        ant = union(lambda px, py: sd_segment(px, py, cx - 28, cy + 4, cx - 36, cy - 30, 3),
                    lambda px, py: sd_segment(px, py, cx + 28, cy + 4, cx + 36, cy - 30, 3))
        wave = union(lambda px, py: sd_ring_arc(px, py, cx, cy - 2, 14, 2.5, 215, 325),
                     lambda px, py: sd_ring_arc(px, py, cx, cy - 2, 26, 2.5, 220, 320))
        dots = lambda px, py: min(sd_circle(px, py, cx - 26 + 13 * i, cy + 18, 3) for i in range(3))
        return [solid(WHITE, union(body, ant), 0.9), solid(WHITE, wave, 0.75),
                solid((120, 230, 140), dots)]
    if kind == "lock":
        shackle = lambda px, py: sd_ring_arc(px, py, cx, cy - 10, 20, 4, 180, 360)
        legs = union(lambda px, py: sd_segment(px, py, cx - 20, cy - 10, cx - 20, cy + 2, 4),
                     lambda px, py: sd_segment(px, py, cx + 20, cy - 10, cx + 20, cy + 2, 4))
        body = lambda px, py: sd_round_rect(px, py, cx - 32, cy, 64, 42, 6)
        hole = union(lambda px, py: sd_circle(px, py, cx, cy + 17, 6),
                     lambda px, py: sd_segment(px, py, cx, cy + 17, cx, cy + 31, 3))
        return [solid(WHITE, union(shackle, legs, body), 0.9), solid(PLUM, hole)]
    # gear
    def gear(px, py):
        ang = math.atan2(py - cy, px - cx)
        r = math.hypot(px - cx, py - cy)
        tooth = 0.5 + 0.5 * math.cos(8 * ang)
        outer = 30 + 8 * max(0.0, min(1.0, (tooth - 0.35) * 3.0))
        return r - outer
    hub = lambda px, py: sd_circle(px, py, cx, cy, 12)
    return [solid(WHITE, gear, 0.9), solid(PLUM, hub)]


TAB_CARD = lambda px, py: sd_round_rect(px, py, 8, 6, 256, 190, 16)
TAB_CLIP = 174  # the tab page covers the card below this line


def tab_image(kind):
    def card(px, py):
        if py > TAB_CLIP:
            return (PLUM, 0.0)
        t = py / float(TAB_CLIP)
        return (mix(PLUM_LIGHT, PLUM, t), alpha_of(TAB_CARD(px, py)))
    def rim(px, py):
        if py > TAB_CLIP:
            return (ROSE, 0.0)
        return (ROSE, alpha_of(abs(TAB_CARD(px, py) + 1.0) - 0.8) * 0.8)
    return render(294, 204, [card, rim] + tab_icon(kind))


def tab_overlay(strength, rim):
    def glow(px, py):
        if py > TAB_CLIP:
            return (WHITE, 0.0)
        return (WHITE, alpha_of(TAB_CARD(px, py)) * strength * (1.0 - 0.6 * py / TAB_CLIP))
    layers = [glow]
    if rim:
        def edge(px, py):
            if py > TAB_CLIP:
                return (ROSE, 0.0)
            return (ROSE, alpha_of(abs(TAB_CARD(px, py) + 1.5) - 1.5))
        bar = lambda px, py: sd_round_rect(px, py, 30, 166, 212, 8, 3)
        layers += [edge, solid(ROSE, bar)]
    return render(294, 204, layers)


def tab_page(kind):
    """A tab's page: a lighter panel under the card, with the page's rules."""
    w, h = 911, 341
    panel = lambda px, py: sd_round_rect(px, py, 0, -20, 900, 355, 16)
    lines = []
    if kind == "state":
        for y in (76, 124, 172):
            lines.append(lambda px, py, y=y: sd_segment(px, py, 30, y, 870, y, 0.5))
    elif kind == "password":
        lines.append(lambda px, py: sd_segment(px, py, 30, 136, 870, 136, 0.7))
    else:
        for y in (96, 154, 212):
            lines.append(lambda px, py, y=y: sd_segment(px, py, 30, y, 640, y, 0.5))
    rows = []
    for y in range(h):
        c = mix(PLUM, PLUM_DARK, y / float(h))
        row = []
        for x in range(w):
            px, py = x + 0.5, y + 0.5
            a = alpha_of(panel(px, py))
            p = (0, 0, 0, 0) if a == 0.0 else c + (int(round(255 * a)),)
            if a > 0.0:
                d = min(l(px, py) for l in lines)
                if d < 1.0:
                    p = over(p, PLUM_LIGHT, alpha_of(d))
            row.append(p)
        rows.append(row)
    return png(w, h, rows)


def glyph(kind, cx, cy, s):
    """White symbols of the image buttons, s the symbol's half size."""
    if kind == "tick":
        return union(lambda px, py: sd_segment(px, py, cx - s * 0.55, cy, cx - s * 0.15, cy + s * 0.45, s * 0.13),
                     lambda px, py: sd_segment(px, py, cx - s * 0.15, cy + s * 0.45, cx + s * 0.6, cy - s * 0.45, s * 0.13))
    if kind in ("cross", "exit"):
        k = s * 0.45
        return union(lambda px, py: sd_segment(px, py, cx - k, cy - k, cx + k, cy + k, s * 0.12),
                     lambda px, py: sd_segment(px, py, cx - k, cy + k, cx + k, cy - k, s * 0.12))
    if kind == "question":
        return union(lambda px, py: sd_ring_arc(px, py, cx, cy - s * 0.22, s * 0.32, s * 0.11, 180, 90),
                     lambda px, py: sd_segment(px, py, cx, cy + s * 0.1, cx, cy + s * 0.28, s * 0.11),
                     lambda px, py: sd_circle(px, py, cx, cy + s * 0.55, s * 0.13))
    if kind == "switch":  # install a new router: a router with a plus
        body = lambda px, py: sd_round_rect(px, py, cx - s * 0.6, cy + s * 0.05, s * 1.2, s * 0.42, s * 0.1)
        ant = lambda px, py: sd_segment(px, py, cx - s * 0.35, cy + s * 0.05, cx - s * 0.45, cy - s * 0.45, s * 0.07)
        plus = union(lambda px, py: sd_segment(px, py, cx + s * 0.3, cy - s * 0.55, cx + s * 0.3, cy - s * 0.05, s * 0.08),
                     lambda px, py: sd_segment(px, py, cx + s * 0.05, cy - s * 0.3, cx + s * 0.55, cy - s * 0.3, s * 0.08))
        return union(body, ant, plus)
    if kind == "advance":  # the web console: a globe
        ring = lambda px, py: abs(sd_circle(px, py, cx, cy, s * 0.58)) - s * 0.06
        meridian = lambda px, py: abs(math.hypot((px - cx) * 2.2, py - cy) - s * 0.58) / 2.2 - s * 0.05
        eq = lambda px, py: sd_segment(px, py, cx - s * 0.58, cy, cx + s * 0.58, cy, s * 0.05)
        lat = union(lambda px, py: sd_segment(px, py, cx - s * 0.48, cy - s * 0.3, cx + s * 0.48, cy - s * 0.3, s * 0.04),
                    lambda px, py: sd_segment(px, py, cx - s * 0.48, cy + s * 0.3, cx + s * 0.48, cy + s * 0.3, s * 0.04))
        return union(ring, meridian, eq, lat)
    # attachdevice: a screen and a phone
    screen = lambda px, py: abs(sd_round_rect(px, py, cx - s * 0.65, cy - s * 0.45, s * 0.85, s * 0.6, s * 0.06)) - s * 0.05
    stand = lambda px, py: sd_segment(px, py, cx - s * 0.4, cy + s * 0.35, cx, cy + s * 0.35, s * 0.05)
    phone = lambda px, py: abs(sd_round_rect(px, py, cx + s * 0.3, cy - s * 0.2, s * 0.35, s * 0.6, s * 0.07)) - s * 0.05
    return union(screen, stand, phone)


def image_button(kind, state, w, h, disc_r):
    cx, cy = w / 2.0, h / 2.0
    fill = {"normal": PLUM_LIGHT, "hover": mix(PLUM_LIGHT, ROSE, 0.55), "selected": ROSE}[state]
    rim = {"normal": ROSE, "hover": WHITE, "selected": WHITE}[state]
    disc = lambda px, py: sd_circle(px, py, cx, cy, disc_r)
    ring = lambda px, py: abs(sd_circle(px, py, cx, cy, disc_r - 1.0)) - 0.9
    layers = [solid(fill, disc), solid(rim, ring, 0.9), solid(WHITE, glyph(kind, cx, cy, disc_r))]
    if state == "selected":
        shade = lambda px, py: sd_circle(px, py, cx, cy + 1.5, disc_r - 2)
        layers.insert(1, solid(PLUM_DARK, shade, 0.25))
    return render(w, h, layers)


def title_button(kind, state):
    """The small buttons of the title band."""
    w, h = 30, 28
    fill = {"normal": None, "hover": PLUM_LIGHT, "selected": ROSE}[state]
    layers = []
    if fill:
        layers.append(solid(fill, lambda px, py: sd_round_rect(px, py, 2, 2, 26, 24, 5)))
    layers.append(solid(WHITE, glyph(kind, 15.0, 14.0, 14.0)))
    return render(w, h, layers)


def wizard_button(enabled):
    """The border image of the wizard's buttons."""
    w, h = 90, 32
    top, bottom = (PLUM_LIGHT, PLUM) if enabled else ((110, 100, 104), (84, 76, 80))
    rim = ROSE if enabled else (140, 130, 134)
    shape = lambda px, py: sd_round_rect(px, py, 0, 0, w, h, 6)
    def body(px, py):
        return (mix(top, bottom, py / h), alpha_of(shape(px, py)))
    edge = lambda px, py: abs(sd_round_rect(px, py, 1, 1, w - 2, h - 2, 5)) - 0.6
    return render(w, h, [body, solid(rim, edge)])


def main_frame_outputs():
    out = [
        ("bg.png", main_bg),
        ("r_state_h.png", lambda: tab_image("router")),
        ("p_setting_h.png", lambda: tab_image("lock")),
        ("s_setting_h.png", lambda: tab_image("gear")),
        ("selected.png", lambda: tab_overlay(0.16, True)),
        ("selected2.png", lambda: tab_overlay(0.08, False)),
        ("r_state_c.png", lambda: tab_page("state")),
        ("p_setting_c.png", lambda: tab_page("password")),
        ("s_setting_c.png", lambda: tab_page("settings")),
        ("wizardbutton.png", lambda: wizard_button(True)),
        ("wizardbutton_d.png", lambda: wizard_button(False)),
    ]
    for state in ("normal", "hover", "selected"):
        for kind in ("switch", "advance", "attachdevice"):
            out.append(("%s_%s.png" % (kind, state), lambda k=kind, s=state: image_button(k, s, 56, 56, 27.0)))
        for kind in ("tick", "cross"):
            out.append(("%s_%s.png" % (kind, state), lambda k=kind, s=state: image_button(k, s, 48, 48, 23.0)))
        for kind in ("exit", "question"):
            out.append(("%s_%s.png" % (kind, state), lambda k=kind, s=state: title_button(k, s)))
    return [(os.path.join(IMAGES, name), make) for name, make in out]


def outputs():
    return [
        (os.path.join(IMAGES, "nav_bg.png"), nav_bg),
        (os.path.join(IMAGES, "movie_play_1.png"), lambda: play_button(True)),
        (os.path.join(IMAGES, "movie_play_3.png"), lambda: play_button(False)),
        (os.path.join(IMAGES, "icon101.png"), app_icon),
        (os.path.join(IMAGES, "loading.gif"), loading_gif),
        (os.path.join(IMAGES, "g_guide.gif"), setup_guide_gif),
        (os.path.join(IMAGES, "g_find_mac.gif"), find_mac_gif),
        (os.path.join(IMAGES, "g_power.gif"), g_power),
        (os.path.join(IMAGES, "g_reset.gif"), g_reset),
        (os.path.join(IMAGES, "g_wifi_diag.gif"), g_wifi_diag),
        (os.path.join(IMAGES, "g_wifi_radio.gif"), g_wifi_radio),
        (os.path.join(IMAGES, "g_wan_guide.gif"), g_wan_guide),
        (os.path.join(TEST_IMAGES, "t_once.gif"), lambda: test_gif(1)),
        (os.path.join(TEST_IMAGES, "t_forever.gif"), lambda: test_gif(0)),
    ] + main_frame_outputs()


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
    stray = []
    if check:
        made = set(path for path, _ in outputs())
        for folder in sorted(set(os.path.dirname(p) for p in made)):
            for name in sorted(os.listdir(folder)):
                path = os.path.join(folder, name)
                if path not in made:
                    stray.append(path)
    for p in stale:
        print("stale:", os.path.relpath(p, ROOT))
    for p in stray:
        print("not written by this script:", os.path.relpath(p, ROOT))
    return 1 if stale or stray else 0


if __name__ == "__main__":
    sys.exit(main())
