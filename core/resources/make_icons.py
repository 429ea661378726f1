#!/usr/bin/env python3
"""Draws the client's icons (32-bit ICO files at 16, 32 and 48 pixels) into the given folder."""
import math
import struct
import sys
from pathlib import Path


def pixel(size, x, y, colour):
    """A round badge with a white upward arrow (a port published to the outside)."""
    c = (size - 1) / 2
    r = size / 2 - 0.5
    d = math.hypot(x - c, y - c)
    if d > r + 0.5:
        return (0, 0, 0, 0)
    alpha = int(255 * max(0.0, min(1.0, r + 0.5 - d)))
    u, v = (x - c) / r, (y - c) / r  # -1..1, v grows downwards
    arrow_head = v < 0.05 and v > -0.65 and abs(u) < (v + 0.65) * 0.9
    arrow_shaft = abs(u) < 0.17 and 0.05 <= v < 0.6
    if arrow_head or arrow_shaft:
        return (255, 255, 255, alpha)
    shade = 1.0 - 0.25 * (v + 1) / 2
    return tuple(int(ch * shade) for ch in colour) + (alpha,)


def image(size, colour):
    rows = []
    for y in reversed(range(size)):  # bottom-up rows
        row = b"".join(struct.pack("BBBB", b, g, r, a)
                       for (r, g, b, a) in (pixel(size, x, y, colour) for x in range(size)))
        rows.append(row)
    xor = b"".join(rows)
    mask_row = ((size + 31) // 32) * 4
    and_mask = bytes(mask_row * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    return header + xor + and_mask


def ico(colour):
    sizes = (16, 32, 48)
    images = [image(s, colour) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for name, colour in (("app", (33, 150, 243)), ("running", (46, 170, 90)), ("stopped", (140, 140, 150))):
        (folder / f"{name}.ico").write_bytes(ico(colour))


if __name__ == "__main__":
    main()
