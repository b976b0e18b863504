#!/usr/bin/env python3
"""Draws the module's icon (32x32 and 16x16) and the dialog's side picture.

The artwork is generated rather than committed: an open box with an arrow
pointing into it, in the project's blue and amber, on a soft gradient.
Usage: make_art.py <out.ico> <out.bmp>
"""
import struct
import sys

BLUE = (0x2a, 0x5d, 0xa8)
AMBER = (0xf0, 0xa8, 0x30)
DARK = (0x1c, 0x2a, 0x3c)


def box_with_arrow(x, y, n):
    """Colour of pixel (x, y) in an n-by-n drawing, or None for transparent."""
    u, v = x / n, y / n
    if 0.15 <= u <= 0.85 and 0.55 <= v <= 0.9:          # box body
        if u < 0.2 or u > 0.8 or v > 0.85 or v < 0.6:
            return DARK
        return BLUE
    if abs(u - 0.5) < 0.08 and 0.08 <= v < 0.42:        # arrow shaft
        return AMBER
    if 0.42 <= v < 0.62 and abs(u - 0.5) < (0.62 - v) * 1.1:  # arrow head
        return AMBER
    return None


ICON_PALETTE = [(0, 0, 0), BLUE, AMBER, DARK] + [(0, 0, 0)] * 12


def icon_image(n):
    """One 16-colour icon image: the drawing's colours, the rest transparent."""
    colours = bytearray()
    mask_rows = []
    for y in range(n - 1, -1, -1):          # bottom-up rows
        row_mask = bytearray((n + 31) // 32 * 4)
        idx = []
        for x in range(n):
            c = box_with_arrow(x, y, n)
            if c is None:
                idx.append(0)
                row_mask[x // 8] |= 0x80 >> (x % 8)
            else:
                idx.append(ICON_PALETTE.index(c))
        row = bytearray((idx[i] << 4) | idx[i + 1] for i in range(0, n, 2))
        colours += row + bytes((-len(row)) % 4)
        mask_rows.append(bytes(row_mask))
    header = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(bytes((c[2], c[1], c[0], 0)) for c in ICON_PALETTE)
    return header + palette + bytes(colours) + b''.join(mask_rows)


def write_icon(path):
    images = [icon_image(32), icon_image(16)]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip((32, 16), images):
        out += struct.pack('<BBBBHHII', n, n, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    open(path, 'wb').write(out)


def rle8_row(indices):
    """One row in the run-length form of 8-bit pictures: (count, colour) pairs."""
    out = bytearray()
    i = 0
    while i < len(indices):
        j = i
        while j < len(indices) and j - i < 255 and indices[j] == indices[i]:
            j += 1
        out += bytes((j - i, indices[i]))
        i = j
    return out + b'\x00\x00'             # end of line


def write_bitmap(path, w=93, h=302):
    """A 16-colour picture, run-length coded: 12 gradient bands and the drawing."""
    top, bottom = (0x3b, 0x78, 0xc8), (0x10, 0x24, 0x48)
    palette = [tuple(int(a + (b - a) * i / 11) for a, b in zip(top, bottom)) for i in range(12)]
    palette += [BLUE, AMBER, DARK, (255, 255, 255)]
    rows = bytearray()
    y0 = (h - w) // 2 - 20
    for y in range(h - 1, -1, -1):
        idx = []
        for x in range(w):
            s = box_with_arrow(x, y - y0, w) if 0 <= y - y0 < w else None
            idx.append(palette.index(s) if s is not None else min(11, y * 12 // h))
        rows += rle8_row(idx)
    rows += b'\x00\x01'                   # end of picture
    pal = b''.join(bytes((c[2], c[1], c[0], 0)) for c in palette)
    BI_RLE8 = 1
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 8, BI_RLE8, len(rows), 2835, 2835, 16, 16)
    off = 14 + len(info) + len(pal)
    head = struct.pack('<2sIHHI', b'BM', off + len(rows), 0, 0, off)
    open(path, 'wb').write(head + info + pal + bytes(rows))


if __name__ == '__main__':
    write_icon(sys.argv[1])
    write_bitmap(sys.argv[2])
