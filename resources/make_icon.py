#!/usr/bin/env python3
"""Writes halvesund.ico: icon group 101 of the stubs, one 32 x 32 image in
16 colours (4 bits per pixel, the standard VGA palette). The picture: a
brown parcel with a white label, and a blue arrow leaving it downwards.
Run from this folder: python3 make_icon.py"""
import struct

PALETTE = [  # (r, g, b), the 16 colours of the VGA palette
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLACK, BROWN, GREY, YELLOW, BLUE, WHITE = 0, 3, 8, 11, 12, 15
SIZE = 32


def picture():
    """Rows top to bottom; None is transparent."""
    px = [[None] * SIZE for _ in range(SIZE)]
    for y in range(3, 21):           # the parcel
        for x in range(4, 28):
            edge = y in (3, 20) or x in (4, 27)
            px[y][x] = BLACK if edge else (YELLOW if y < 7 else BROWN)
    for x in range(5, 27):           # the lid's seam
        px[7][x] = BLACK
    for y in range(10, 16):          # the label
        for x in range(9, 19):
            px[y][x] = WHITE if y not in (10, 15) and x not in (9, 18) else GREY
    for y in range(12, 14):
        for x in range(11, 17):
            px[y][x] = BLACK
    for y in range(16, 25):          # the arrow's shaft
        for x in range(21, 25):
            px[y][x] = BLUE
    for i in range(6):               # the arrow's head
        y = 25 + i
        for x in range(17 + i, 29 - i):
            px[y][x] = BLUE
    return px


def ico(px):
    xor = bytearray()
    mask = bytearray()
    for row in reversed(px):         # bitmaps are stored bottom-up
        for x in range(0, SIZE, 2):
            hi = row[x] if row[x] is not None else 0
            lo = row[x + 1] if row[x + 1] is not None else 0
            xor.append(hi << 4 | lo)
        bits = 0
        for x in range(SIZE):
            bits = bits << 1 | (1 if row[x] is None else 0)
        mask += struct.pack('>I', bits)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, 2 * SIZE, 1, 4, 0, len(xor) + len(mask),
                         0, 0, 16, 0)
    image = header + palette + bytes(xor) + bytes(mask)
    directory = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


if __name__ == '__main__':
    with open('halvesund.ico', 'wb') as f:
        f.write(ico(picture()))
