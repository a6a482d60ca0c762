#!/usr/bin/env python3
"""Writes the moon's picture for the window sky: a 128 x 128 full disc with a
few soft maria and craters, the same on every run. Usage: make-moon.py OUT.png"""
import math, random, struct, sys, zlib

SIZE = 128
random.seed(7)
spots = [(random.uniform(0.2, 0.8), random.uniform(0.2, 0.8), random.uniform(0.04, 0.16),
          random.uniform(0.08, 0.22)) for _ in range(14)]
rows = []
for y in range(SIZE):
    row = bytearray([0])
    for x in range(SIZE):
        u, v = (x + 0.5) / SIZE, (y + 0.5) / SIZE
        d = math.hypot(u - 0.5, v - 0.5)
        alpha = max(0.0, min(1.0, (0.49 - d) * SIZE))
        shade = 0.93
        for sx, sy, r, depth in spots:
            k = math.hypot(u - sx, v - sy) / r
            if k < 1:
                shade -= depth * (1 - k * k)
        limb = math.sqrt(max(0.0, 1 - (d / 0.49) ** 2))
        lum = max(0.0, min(1.0, shade * (0.75 + 0.25 * limb)))
        g = [int(255 * lum * c * alpha + 0.5) for c in (1.0, 0.98, 0.93)]
        row += bytes(g + [int(255 * alpha + 0.5)])
    rows.append(bytes(row))

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
