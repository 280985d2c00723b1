#!/usr/bin/env python3
"""Draws the program's resource files: the background tile, the About picture, the preview
cursor and the window icon. Standard library only; run it from anywhere, it writes beside itself.
The files are committed, so the build never needs this script."""

import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

TILE_SIZE = 79                  # square background tile, 16 colours
PICTURE_SIZE = (291, 374)       # About picture, 256 colours
CURSOR_SIZE = 32
CURSOR_HOT_SPOT = (15, 15)      # the needle's tip
ICON_SIZES = (32, 16)


def row_stride(width, bits):
    return (width * bits + 31) // 32 * 4


def info_header(width, height, bits, colours, image_bytes):
    return struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, 0, image_bytes, 2835, 2835,
                       colours, 0)


def pack_rows(pixels, width, height, bits):
    """Rows bottom-up, each padded to 4 bytes; pixels[y][x] are indexes (bits < 8 are packed MSB first)."""
    stride = row_stride(width, bits)
    out = bytearray()
    for y in reversed(range(height)):
        row = bytearray(stride)
        for x in range(width):
            value = pixels[y][x]
            if bits == 8:
                row[x] = value
            else:
                per_byte = 8 // bits
                shift = 8 - bits * (x % per_byte + 1)
                row[x // per_byte] |= value << shift
        out += row
    return bytes(out)


def palette_bytes(palette):
    return b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in palette)


def write_bmp(name, pixels, width, height, bits, palette):
    image = pack_rows(pixels, width, height, bits)
    colours = palette_bytes(palette)
    offset = 14 + 40 + len(colours)
    data = (b'BM' + struct.pack('<IHHI', offset + len(image), 0, 0, offset)
            + info_header(width, height, bits, len(palette), len(image)) + colours + image)
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(data)


def background_tile():
    # A soft quilted pattern, periodic in the tile size so tiles join without seams.
    palette = [(64 + 6 * i, 80 + 7 * i, 112 + 8 * i) for i in range(16)]
    pixels = []
    for y in range(TILE_SIZE):
        row = []
        for x in range(TILE_SIZE):
            wave = math.cos(2 * math.pi * x / TILE_SIZE) + math.cos(2 * math.pi * y / TILE_SIZE)
            row.append(min(15, int(7.5 + 3.7 * wave)))
        pixels.append(row)
    write_bmp('bcgmodra.bmp', pixels, TILE_SIZE, TILE_SIZE, 4, palette)


def about_picture():
    # Background gradient in indexes 0..127, a lit ball and its shadow in 128..255.
    width, height = PICTURE_SIZE
    palette = [(8 + i // 4, 16 + i // 3, 48 + i) for i in range(128)]
    palette += [(90 + i, 90 + i, 80 + i) for i in range(128)]
    cx, cy, radius = width / 2, height * 0.42, width * 0.3
    light = (-0.45, -0.55, 0.70)
    pixels = []
    for y in range(height):
        row = []
        for x in range(width):
            dx, dy = (x - cx) / radius, (y - cy) / radius
            d2 = dx * dx + dy * dy
            if d2 <= 1.0:
                dz = math.sqrt(1.0 - d2)
                lit = max(0.0, dx * light[0] + dy * light[1] + dz * light[2])
                row.append(128 + min(127, int(20 + 107 * lit ** 1.5)))
                continue
            shade = int(127 * y / (height - 1))
            sx, sy = (x - cx) / (radius * 0.9), (y - height * 0.86) / (radius * 0.18)
            if sx * sx + sy * sy <= 1.0:
                shade //= 3
            row.append(shade)
        pixels.append(row)
    write_bmp('ballshow.bmp', pixels, width, height, 8, palette)


def icon_directory(kind, entries):
    """entries: (width, height, colour count, field1, field2, image bytes) per image."""
    offset = 6 + 16 * len(entries)
    head = struct.pack('<HHH', 0, kind, len(entries))
    directory, images = b'', b''
    for (width, height, colours, field1, field2, image) in entries:
        directory += struct.pack('<BBBBHHII', width % 256, height % 256, colours, 0, field1, field2,
                                 len(image), offset + len(images))
        images += image
    return head + directory + images


def mask_rows(opaque, size):
    return pack_rows([[0 if opaque[y][x] else 1 for x in range(size)] for y in range(size)],
                     size, size, 1)


def needle_cursor():
    # A black needle with a white rim; its tip is the hot spot, its eye at the lower right.
    size, (tipx, tipy) = CURSOR_SIZE, CURSOR_HOT_SPOT
    colour = [[0] * size for _ in range(size)]
    opaque = [[False] * size for _ in range(size)]

    def dot(x, y, index):
        if 0 <= x < size and 0 <= y < size:
            colour[y][x], opaque[y][x] = index, True

    for step in range(15):
        for ox in (-1, 0, 1):
            for oy in (-1, 0, 1):
                dot(tipx + step + ox, tipy + step + oy, 1)
    for step in range(15):
        dot(tipx + step, tipy + step, 0)
        if step > 6:
            dot(tipx + step + 1, tipy + step, 0)
    image = (info_header(size, 2 * size, 1, 2, 0) + palette_bytes([(0, 0, 0), (255, 255, 255)])
             + pack_rows(colour, size, size, 1) + mask_rows(opaque, size))
    with open(os.path.join(HERE, 'needle.cur'), 'wb') as f:
        f.write(icon_directory(2, [(size, size, 2, tipx, tipy, image)]))


def ball_icon_image(size):
    cx = cy = (size - 1) / 2
    radius = size / 2 - 0.5
    rows = bytearray()
    opaque = []
    for y in range(size):
        opaque.append([])
        for x in range(size):
            dx, dy = (x - cx) / radius, (y - cy) / radius
            d2 = dx * dx + dy * dy
            inside = d2 <= 1.0
            opaque[y].append(inside)
            if inside:
                dz = math.sqrt(1.0 - d2)
                lit = max(0.0, -0.45 * dx - 0.55 * dy + 0.70 * dz)
                r, g, b = int(120 + 135 * lit), int(60 + 150 * lit), int(20 + 80 * lit)
                rows += bytes((b, g, r, 255))
            else:
                rows += bytes(4)
    # Colour rows are stored bottom-up like the mask.
    stride = size * 4
    colour = b''.join(bytes(rows[y * stride:(y + 1) * stride]) for y in reversed(range(size)))
    return info_header(size, 2 * size, 32, 0, 0) + colour + mask_rows(opaque, size)


def ball_icon():
    entries = [(size, size, 0, 1, 32, ball_icon_image(size)) for size in ICON_SIZES]
    with open(os.path.join(HERE, 'ball.ico'), 'wb') as f:
        f.write(icon_directory(1, entries))


if __name__ == '__main__':
    background_tile()
    about_picture()
    needle_cursor()
    ball_icon()
