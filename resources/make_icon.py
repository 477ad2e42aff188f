#!/usr/bin/env python3
"""Draws the program's icon (a tied parcel: the packed archive) and writes paktool.ico.

Two images, 32x32 and 16x16, 256 colours each. Standard library only; run it again after
changing the drawing:  python3 resources/make_icon.py resources/paktool.ico
"""
import struct
import sys

# Palette entries used by the drawing (the rest of the 256 stay black).
TRANSPARENT, OUTLINE, BOX, BOX_LIGHT, BOX_DARK, STRAP, STRAP_DARK, LABEL = range(8)
PALETTE = [
    (255, 255, 255),  # behind the mask
    (60, 36, 16),
    (196, 140, 72),
    (232, 188, 120),
    (150, 100, 48),
    (200, 32, 32),
    (140, 16, 16),
    (248, 244, 232),
]


def draw(size):
    """The picture as rows of palette indices, top row first."""
    s = size / 32.0
    grid = [[TRANSPARENT] * size for _ in range(size)]

    def fill(x0, y0, x1, y1, colour):
        for y in range(int(round(y0 * s)), int(round(y1 * s))):
            for x in range(int(round(x0 * s)), int(round(x1 * s))):
                if 0 <= x < size and 0 <= y < size:
                    grid[y][x] = colour

    fill(2, 7, 30, 30, OUTLINE)       # the box with its outline
    fill(3, 8, 29, 29, BOX)
    fill(3, 8, 29, 10, BOX_LIGHT)     # the lid's lit edge
    fill(3, 26, 29, 29, BOX_DARK)     # shadow at the bottom
    fill(14, 8, 18, 29, STRAP)        # the strap around it
    fill(17, 8, 18, 29, STRAP_DARK)
    fill(3, 16, 29, 19, STRAP)
    fill(3, 18, 29, 19, STRAP_DARK)
    fill(10, 2, 14, 8, STRAP)         # the bow on top
    fill(18, 2, 22, 8, STRAP)
    fill(14, 5, 18, 8, STRAP_DARK)
    if size >= 32:
        fill(5, 21, 12, 25, LABEL)    # an address label
        fill(6, 22, 11, 23, OUTLINE)
    return grid


def image_bytes(size):
    grid = draw(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 8, 0, 0, 0, 0, 256, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    palette += b"\0" * (4 * (256 - len(PALETTE)))
    row_pad = (-size) % 4
    pixels = b"".join(bytes(row) + b"\0" * row_pad for row in reversed(grid))
    mask_stride = ((size + 31) // 32) * 4
    mask = b""
    for row in reversed(grid):
        bits = bytearray(mask_stride)
        for x, colour in enumerate(row):
            if colour == TRANSPARENT:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + palette + pixels + mask


def icon_file(sizes):
    images = [image_bytes(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 8, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


if __name__ == "__main__":
    target = sys.argv[1] if len(sys.argv) > 1 else "paktool.ico"
    with open(target, "wb") as f:
        f.write(icon_file([32, 16]))
