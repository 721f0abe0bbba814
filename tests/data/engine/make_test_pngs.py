"""Writes small PNG files byte by byte (zlib + struct), so the image decoder is
checked against files it did not write itself. Usage: make_test_pngs.py FOLDER"""
import struct
import sys
import zlib


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def png(width, height, bit_depth, color_type, rows, extra=b"", interlace=0):
    header = struct.pack(">IIBBBBB", width, height, bit_depth, color_type, 0, 0, interlace)
    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main(folder):
    # 3x2 RGBA with distinct pixels.
    rgba = [bytes([255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0]),
            bytes([10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120])]
    open(folder + "/rgba.png", "wb").write(png(3, 2, 8, 6, rgba))
    # 2x2 palette with a transparent entry.
    palette = chunk(b"PLTE", bytes([255, 0, 0, 0, 0, 255]))
    trns = chunk(b"tRNS", bytes([0, 255]))
    open(folder + "/palette.png", "wb").write(png(2, 2, 8, 3, [bytes([0, 1]), bytes([1, 0])], palette + trns))
    # 8x1 one-bit grey: alternating black and white.
    open(folder + "/grey1.png", "wb").write(png(8, 1, 1, 0, [bytes([0b01010101])]))
    # 2x1 16-bit RGB: the top byte of each sample is what survives.
    open(folder + "/rgb16.png", "wb").write(
        png(2, 1, 16, 2, [struct.pack(">6H", 0x1234, 0x5678, 0x9ABC, 0xFFFF, 0x0000, 0x8000)]))
    # A header claiming 100000 x 100000 pixels.
    open(folder + "/huge.png", "wb").write(png(100000, 100000, 8, 0, [b"\x00"]))


if __name__ == "__main__":
    main(sys.argv[1])
