#!/usr/bin/env python3
"""Writes halvesund.ico: icon group 101 of the stubs, images of 16 x 16,
32 x 32 and 48 x 48 pixels in 16 colours (4 bits per pixel, the standard
VGA palette), so that the system picks a drawn image rather than a
stretched one at 96, 120, 144 and 192 DPI. The picture: a brown parcel
with a white label, and a blue arrow leaving it downwards; drawn on a grid
of 32 units, each shape's edges placed for the image's own size.
Run from this folder: python3 make_icon.py"""
import struct

PALETTE = [  # (r, g, b), the 16 colours of the VGA palette
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLACK, BROWN, GREY, YELLOW, BLUE, WHITE = 0, 3, 8, 11, 12, 15
SIZES = (16, 32, 48)


def picture(size):
    """Rows top to bottom; None is transparent. Coordinates are given on the
    32-unit grid and scaled to the image; edges stay one pixel wide."""
    def s(v):
        return v * size // 32
    px = [[None] * size for _ in range(size)]

    def box(x0, y0, x1, y1, inner, edge):
        """Units x0..x1-1, y0..y1-1: an edge one pixel wide around inner."""
        for y in range(s(y0), s(y1)):
            for x in range(s(x0), s(x1)):
                border = y in (s(y0), s(y1) - 1) or x in (s(x0), s(x1) - 1)
                px[y][x] = edge if border else inner
    box(4, 3, 28, 21, BROWN, BLACK)  # the parcel
    for y in range(s(3) + 1, s(7)):  # its yellow lid above the seam
        for x in range(s(4) + 1, s(28) - 1):
            px[y][x] = YELLOW
    for x in range(s(4) + 1, s(28) - 1):
        px[s(7)][x] = BLACK
    box(9, 10, 19, 16, WHITE, GREY)  # the label and its writing
    for y in range(s(12), max(s(14), s(12) + 1)):
        for x in range(s(11), s(17)):
            px[y][x] = BLACK
    for y in range(s(16), s(25)):    # the arrow's shaft
        for x in range(s(21), s(25)):
            px[y][x] = BLUE
    rows = s(31) - s(25)             # the arrow's head, narrowing to its tip
    for i in range(rows):
        y = s(25) + i
        for x in range(s(17) + i * s(6) // rows, s(29) - i * s(6) // rows):
            px[y][x] = BLUE
    return px


def image(px):
    size = len(px)
    xor = bytearray()
    mask = bytearray()
    for row in reversed(px):         # bitmaps are stored bottom-up
        for x in range(0, size, 2):
            hi = row[x] if row[x] is not None else 0
            lo = row[x + 1] if row[x + 1] is not None else 0
            xor.append(hi << 4 | lo)
        bits = 0
        for x in range(size):
            bits = bits << 1 | (1 if row[x] is None else 0)
        stride = (size + 31) // 32 * 4   # mask rows are padded to 32 bits
        bits <<= stride * 8 - size
        mask += bits.to_bytes(stride, 'big')
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    header = struct.pack('<IiiHHIIiiII', 40, size, 2 * size, 1, 4, 0, len(xor) + len(mask),
                         0, 0, 16, 0)
    return header + palette + bytes(xor) + bytes(mask)


def ico():
    images = [image(picture(size)) for size in SIZES]
    directory = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b''
    for size, data in zip(SIZES, images):
        entries += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return directory + entries + b''.join(images)


if __name__ == '__main__':
    with open('halvesund.ico', 'wb') as f:
        f.write(ico())
