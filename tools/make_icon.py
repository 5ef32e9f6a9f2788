#!/usr/bin/env python3
"""Writes listsort's program icon: bars rising from left to right, a sorted
list at a glance. One 32x32 image in 16 colours (4 bits per pixel), the only
image of the MAINICON group that the Windows build compiles in.

    python3 tools/make_icon.py src/win/listsort.ico
"""

import struct
import sys

SIZE = 32

# The 16 colours of the standard Windows palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, RED, LIME, YELLOW, BLUE, AQUA = 0, 9, 10, 11, 12, 14
TRANSPARENT = None

# Five bars, shortest on the left: (left edge, height, fill colour).
BARS = [(2, 7, BLUE), (8, 12, AQUA), (14, 17, LIME), (20, 22, YELLOW), (26, 27, RED)]
BAR_WIDTH = 5
BASELINE = 28  # the row the bars stand on


def draw():
    """Returns the image as rows of palette indices, top row first."""
    pixels = [[TRANSPARENT] * SIZE for _ in range(SIZE)]
    for left, height, colour in BARS:
        top = BASELINE - height
        for y in range(top, BASELINE):
            for x in range(left, left + BAR_WIDTH):
                edge = y == top or x in (left, left + BAR_WIDTH - 1)
                pixels[y][x] = BLACK if edge else colour
    for y in (BASELINE, BASELINE + 1):
        for x in range(1, SIZE - 1):
            pixels[y][x] = BLACK
    return pixels


def icon_file(pixels):
    """Encodes the image as a .ico file holding one 4-bit DIB."""
    colour_rows = []
    mask_rows = []
    for row in reversed(pixels):  # a DIB stores its bottom row first
        indices = [0 if p is TRANSPARENT else p for p in row]
        colour_rows.append(bytes((indices[x] << 4) | indices[x + 1] for x in range(0, SIZE, 2)))
        mask = 0
        for p in row:
            mask = (mask << 1) | (p is TRANSPARENT)
        mask_rows.append(mask.to_bytes(SIZE // 8, "big"))
    colours = b"".join(colour_rows)
    masks = b"".join(mask_rows)

    header = struct.pack(
        "<IiiHHIIiiII",
        40,  # size of this header
        SIZE, 2 * SIZE,  # width; height of the colour image and the mask together
        1, 4,  # planes, bits per pixel
        0,  # no compression
        len(colours) + len(masks),
        0, 0,  # pixels per metre, unused
        len(PALETTE), 0,
    )
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    image = header + palette + colours + masks

    directory = struct.pack("<HHH", 0, 1, 1)  # reserved, type icon, one image
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, len(PALETTE), 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as out:
        out.write(icon_file(draw()))


if __name__ == "__main__":
    main()
