#!/usr/bin/env python3
"""Draws the page icon: a shield with a keyhole on the dark page background, as a 512 x 512
RGB PNG written with zlib only. Run: python3 scripts/make-favicon.py public/favicon.png [size]
(the size argument draws the same artwork at another size, e.g. for the window icon)."""
import struct
import sys
import zlib

SIZE = 512
BACKGROUND = (0x14, 0x1A, 0x24)
SHIELD = (0x6C, 0x9B, 0xF5)
RIM = (0xF5, 0xF7, 0xFA)
SAMPLES = 4  # per axis, for smooth edges


def in_shield(x, y, inset=0.0):
    """Shield outline in unit coordinates: flat top, straight sides, curved point below."""
    top, bottom, half = 0.16 + inset, 0.88 - inset * 1.4, 0.31 - inset
    cx = 0.5
    if y < top or y > bottom:
        return False
    shoulder = 0.52
    if y <= shoulder:
        return abs(x - cx) <= half
    # Sides narrow along a quarter ellipse down to the point.
    t = (y - shoulder) / (bottom - shoulder)
    return abs(x - cx) <= half * (1 - t * t) ** 0.5


def in_keyhole(x, y):
    cx = 0.5
    if (x - cx) ** 2 + (y - 0.43) ** 2 <= 0.065**2:
        return True
    return 0.43 <= y <= 0.66 and abs(x - cx) <= 0.028 + (y - 0.43) * 0.12


def colour_at(x, y):
    if not in_shield(x, y):
        return BACKGROUND
    if not in_shield(x, y, 0.025):
        return RIM
    if in_keyhole(x, y):
        return BACKGROUND
    return SHIELD


def render(size):
    rows = bytearray()
    step = 1.0 / (size * SAMPLES)
    for py in range(size):
        rows.append(0)  # filter: none
        for px in range(size):
            acc = [0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px * SAMPLES + sx + 0.5) * step, (py * SAMPLES + sy + 0.5) * step)
                    acc[0] += c[0]
                    acc[1] += c[1]
                    acc[2] += c[2]
            n = SAMPLES * SAMPLES
            rows.extend((acc[0] // n, acc[1] // n, acc[2] // n))
    return bytes(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "public/favicon.png"
    size = int(sys.argv[2]) if len(sys.argv) > 2 else SIZE
    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)  # 8-bit RGB
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    png += chunk(b"IDAT", zlib.compress(render(size), 9)) + chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
