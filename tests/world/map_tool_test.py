#!/usr/bin/env python3
"""Runs gamecore-map on small grid files and checks its output, exit status and
picture (decoded here with Python's own zlib, independent of the tool)."""
import os
import struct
import subprocess
import sys
import zlib

tool, data, out = sys.argv[1], sys.argv[2], sys.argv[3]
grid = os.path.join(data, "corridor.txt")
failures = []


def run(*args):
    return subprocess.run([tool, *args], capture_output=True, text=True)


def check(name, ok, detail=""):
    if not ok:
        failures.append(f"{name}: {detail}")


# The only way round the wall: along row 0, down column 4, back along row 2.
r = run("path", grid, "0", "0", "0", "2")
check("path output", r.stdout == "0 0\n4 0\n4 2\n1 2\n0 2\n", repr(r.stdout))
check("path status", r.returncode == 0, r.returncode)

r = run("path", grid, "0", "0", "0", "2", "--stop", "1.5")
check("stop output", r.stdout == "0 0\n4 0\n4 2\n1 2\n", repr(r.stdout))

# Into the wall, and out of the grid: no path, status 1.
for args, why in ((("0", "0", "1", "1"), "blocked"), (("0", "0", "9", "9"), "outside"),
                  (("2", "0", "2", "0"), "same cell")):
    r = run("path", grid, *args)
    check("no path " + " ".join(args), r.stdout == "no path\n" and r.returncode == 1 and why in r.stderr,
          (r.stdout, r.returncode, r.stderr))

# Usage errors are not "no path".
for args in (("path", grid, "0", "x", "1", "1"), ("path", os.path.join(data, "missing.txt"), "0", "0", "1", "1"),
             ("path", grid, "0", "0", "0", "2", "--bogus"), ("frobnicate",)):
    r = run(*args)
    check("usage " + " ".join(args[:1]), r.returncode == 2 and r.stdout == "", (r.returncode, r.stdout))
r = run("--help")
check("help", r.returncode == 0 and "gamecore-map path GRID" in r.stdout, r.stdout)

# The picture: 8 pixels per cell, blocked cells dark, path cells red-ish.
png = os.path.join(out, "corridor.png")
if os.path.exists(png):
    os.remove(png)
r = run("path", grid, "0", "0", "0", "2", "--png", png)
check("png status", r.returncode == 0, r.stderr)
blob = open(png, "rb").read() if os.path.exists(png) else b""
check("png signature", blob[:8] == b"\x89PNG\r\n\x1a\n", blob[:8])
pos, idat, dims = 8, b"", None
while pos + 8 <= len(blob):
    length, kind = struct.unpack(">I4s", blob[pos:pos + 8])
    body = blob[pos + 8:pos + 8 + length]
    crc = struct.unpack(">I", blob[pos + 8 + length:pos + 12 + length])[0]
    check("crc " + kind.decode(), zlib.crc32(kind + body) & 0xFFFFFFFF == crc)
    if kind == b"IHDR":
        dims = struct.unpack(">IIBBBBB", body)
    elif kind == b"IDAT":
        idat += body
    pos += 12 + length
check("png header", dims == (40, 24, 8, 2, 0, 0, 0), dims)
if dims:
    raw = zlib.decompress(idat)
    stride = 1 + dims[0] * 3

    def pixel(x, y):
        i = y * stride + 1 + x * 3
        return tuple(raw[i:i + 3])

    check("blocked cell", pixel(8 + 4, 8 + 4) == (48, 48, 48), pixel(12, 12))
    red = lambda p: p[0] > 120 and p[1] < 100 and p[2] < 100
    check("path cell (2, 0)", red(pixel(2 * 8 + 4, 4)), pixel(20, 4))
    check("path cell (4, 1)", red(pixel(4 * 8 + 4, 8 + 4)), pixel(36, 12))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
