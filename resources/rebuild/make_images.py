#!/usr/bin/env python3
"""Draws the button images of the OrvaneRbld orientation dialog (48 x 48 PNG) and
its window icon, with nothing but the standard library. Run it in this folder."""
import math
import struct
import zlib

SIZE = 48
SS = 4  # supersampling per axis


def png(path, pixels):
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def render(inside, colour):
    """inside(x, y) -> bool on a 0..48 plane; returns RGBA rows."""
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            hits = 0
            for sy in range(SS):
                for sx in range(SS):
                    if inside(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS):
                        hits += 1
            alpha = round(255 * hits / (SS * SS))
            row += [colour[0], colour[1], colour[2], alpha]
        rows.append(row)
    return rows


def in_triangle(x, y, a, b, c):
    def side(p, q, r):
        return (p[0] - r[0]) * (q[1] - r[1]) - (q[0] - r[0]) * (p[1] - r[1])
    d1, d2, d3 = side((x, y), a, b), side((x, y), b, c), side((x, y), c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def turn(clockwise):
    cx, cy, r, w = 24.0, 26.0, 14.0, 4.5
    # Arc from 150 degrees round to 30 degrees (over the top), arrow head at the end.
    start, end = math.radians(200), math.radians(-20)
    if clockwise:
        tip_angle = end
    else:
        tip_angle = start
    tip = (cx + r * math.cos(tip_angle), cy - r * math.sin(tip_angle))
    # Tangent direction at the tip, pointing along the travel.
    tx, ty = (math.sin(tip_angle), math.cos(tip_angle)) if clockwise else (-math.sin(tip_angle), -math.cos(tip_angle))
    nx, ny = -ty, tx
    head = 7.5
    a = (tip[0] + tx * head, tip[1] + ty * head)
    b = (tip[0] + nx * head, tip[1] + ny * head)
    c = (tip[0] - nx * head, tip[1] - ny * head)

    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        ang = math.degrees(math.atan2(cy - y, x - cx))
        if ang < -20:
            ang += 360
        on_arc = abs(d - r) <= w / 2 and ang <= 200
        return on_arc or in_triangle(x, y, a, b, c)
    return inside


def double_arrow(horizontal):
    def inside(x, y):
        u, v = (x, y) if horizontal else (y, x)
        shaft = 12 <= u <= 36 and abs(v - 24) <= 2.5
        left = in_triangle(u, v, (4, 24), (14, 15), (14, 33))
        right = in_triangle(u, v, (44, 24), (34, 15), (34, 33))
        axis = abs(u - 24) <= 1 and (v < 12 or v > 36) and int(v) % 4 < 2
        return shaft or left or right or axis
    return inside


def icon():
    def inside(x, y):
        frame = 6 <= x <= 42 and 9 <= y <= 39 and not (9 <= x <= 39 and 12 <= y <= 36)
        tooth = math.hypot((x - 24) / 8, (y - 22) / 7) <= 1 or (
            (17 <= x <= 22 or 26 <= x <= 31) and 22 <= y <= 33)
        return frame or tooth
    return inside


BLUE = (30, 70, 150)
if __name__ == "__main__":
    png("turn_left.png", render(turn(False), BLUE))
    png("turn_right.png", render(turn(True), BLUE))
    png("mirror.png", render(double_arrow(True), BLUE))
    png("flip.png", render(double_arrow(False), BLUE))
    png("icon.png", render(icon(), (40, 40, 40)))
