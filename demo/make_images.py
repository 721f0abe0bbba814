#!/usr/bin/env python3
"""Draws the demo's pictures (PNG, RGBA) with nothing but the standard library.
Run once; the results are kept in assets/images/."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
                  chunk(b"IEND", b""))


def sky(x, y):
    t = y / 159.0
    return (int(20 + 40 * t), int(30 + 90 * t), int(90 + 140 * t), 255)


def orb(x, y):
    d = math.hypot(x - 31.5, y - 31.5) / 31.5
    if d > 1.0:
        return (0, 0, 0, 0)
    light = 1.0 - 0.6 * math.hypot(x - 22, y - 22) / 45.0
    return (int(250 * light), int(170 * light), int(40 * light), 255)


def star(x, y):
    dx, dy = x - 15.5, y - 15.5
    angle = math.atan2(dy, dx)
    radius = 7 + 8 * abs(math.cos(2.5 * angle))
    inside = math.hypot(dx, dy) <= radius
    return (255, 255, 200, 255) if inside else (0, 0, 0, 0)


def banner(x, y):
    edge = min(x, y, 255 - x, 47 - y)
    if edge < 3:
        return (250, 230, 150, 255)
    return (120, 30, 60, 230)


if __name__ == "__main__":
    images = os.path.join(HERE, "assets", "images")
    os.makedirs(images, exist_ok=True)
    write_png(os.path.join(images, "sky.png"), 256, 160, sky)
    write_png(os.path.join(images, "orb.png"), 64, 64, orb)
    write_png(os.path.join(images, "star.png"), 32, 32, star)
    write_png(os.path.join(images, "banner.png"), 256, 48, banner)
