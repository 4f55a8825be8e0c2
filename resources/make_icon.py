#!/usr/bin/env python3
"""Draws Quorvane's program icon: a field logger with a trace on its display.

Writes quorvane.ico (16 colours, 32x32 and 16x16, as the Windows resource MAINICON) and
quorvane-16.png / quorvane-32.png for the desktop icon theme. Run from this folder."""
import struct
import zlib

# The standard 16-colour palette.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, GREY, SILVER, LIME, WHITE, TEAL, YELLOW = 0, 4, 8, 7, 10, 15, 6, 11
CLEAR = None


def draw(size):
    s = size / 32.0
    px = [[CLEAR] * size for _ in range(size)]

    def rect(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), int(round(y1 * s))):
            for x in range(int(x0 * s), int(round(x1 * s))):
                if 0 <= x < size and 0 <= y < size:
                    px[y][x] = colour

    rect(3, 4, 29, 29, BLACK)         # case outline
    rect(4, 5, 28, 28, NAVY)          # case
    rect(6, 7, 26, 18, BLACK)         # display bezel
    rect(7, 8, 25, 17, TEAL)          # display
    trace = [14, 14, 13, 11, 10, 12, 15, 15, 13, 10, 9, 10, 12, 14, 14, 13, 12, 12]
    for i, y in enumerate(trace):
        rect(7 + i, y, 8 + i, y + 1, LIME)
    rect(7, 21, 11, 25, SILVER)       # keys
    rect(13, 21, 17, 25, SILVER)
    rect(21, 21, 25, 25, YELLOW)      # status lamp
    rect(14, 28, 18, 32, GREY)        # cable
    return px


def ico_image(px):
    size = len(px)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    xor_rows = []
    and_rows = []
    for row in reversed(px):
        nibbles = [c if c is not None else 0 for c in row]
        data = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        xor_rows.append(data + b'\0' * ((4 - len(data) % 4) % 4))
        bits = 0
        mask = bytearray()
        for i, c in enumerate(row):
            bits = (bits << 1) | (1 if c is None else 0)
            if i % 8 == 7:
                mask.append(bits)
                bits = 0
        and_rows.append(bytes(mask) + b'\0' * ((4 - len(mask) % 4) % 4))
    return header + palette + b''.join(xor_rows) + b''.join(and_rows)


def write_ico(path, images):
    entries = b''
    data = b''
    offset = 6 + 16 * len(images)
    for px in images:
        blob = ico_image(px)
        size = len(px)
        entries += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(blob), offset)
        data += blob
        offset += len(blob)
    with open(path, 'wb') as out:
        out.write(struct.pack('<HHH', 0, 1, len(images)) + entries + data)


def write_png(path, px):
    size = len(px)
    raw = b''
    for row in px:
        raw += b'\0'
        for c in row:
            raw += bytes(PALETTE[c]) + b'\xff' if c is not None else b'\0\0\0\0'

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack(
            '>I', zlib.crc32(kind + body) & 0xffffffff)

    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    with open(path, 'wb') as out:
        out.write(png)


if __name__ == '__main__':
    big, small = draw(32), draw(16)
    write_ico('quorvane.ico', [big, small])
    write_png('quorvane-32.png', big)
    write_png('quorvane-16.png', small)
