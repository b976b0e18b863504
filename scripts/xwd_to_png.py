#!/usr/bin/env python3
"""Converts an X window dump (xwd, ZPixmap, TrueColor) into a PNG file.

    xwd_to_png.py IN.xwd OUT.png

Uses only the standard library, so that taking a screenshot needs nothing
beyond the X tools that the Wine tests already install.
"""
import struct
import sys
import zlib

HEADER_FIELDS = (
    "header_size file_version pixmap_format pixmap_depth width height xoffset "
    "byte_order bitmap_unit bitmap_bit_order bitmap_pad bits_per_pixel "
    "bytes_per_line visual_class red_mask green_mask blue_mask bits_per_rgb "
    "colormap_entries ncolors window_width window_height window_x window_y "
    "window_bdrwidth"
).split()
ZPIXMAP = 2


def read_xwd(data):
    values = struct.unpack(">25I", data[:100])
    h = dict(zip(HEADER_FIELDS, values))
    if h["file_version"] != 7 or h["pixmap_format"] != ZPIXMAP:
        raise ValueError("not a version 7 ZPixmap dump")
    if h["bits_per_pixel"] not in (24, 32):
        raise ValueError("only 24- and 32-bit pixels are supported")
    pixels_at = h["header_size"] + 12 * h["ncolors"]
    return h, data[pixels_at:]


def mask_shift(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift, mask


def to_rgb_rows(h, pixels):
    width, height = h["width"], h["height"]
    step = h["bits_per_pixel"] // 8
    order = "<" if h["byte_order"] == 0 else ">"
    channels = [mask_shift(h[m]) for m in ("red_mask", "green_mask", "blue_mask")]
    rows = []
    for y in range(height):
        line = pixels[y * h["bytes_per_line"]:][: width * step]
        out = bytearray(b"\0")  # filter type 0 for each PNG row
        for x in range(0, width * step, step):
            chunk = line[x:x + step]
            if step == 3:
                chunk = chunk + b"\0" if order == "<" else b"\0" + chunk
            (value,) = struct.unpack(order + "I", chunk)
            for shift, mask in channels:
                c = (value >> shift) & mask
                out.append(c * 255 // mask if mask else 0)
        rows.append(bytes(out))
    return b"".join(rows)


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def write_png(path, width, height, raw):
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)  # 8-bit RGB
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(png_chunk(b"IHDR", header))
        f.write(png_chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(png_chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: xwd_to_png.py IN.xwd OUT.png")
    with open(sys.argv[1], "rb") as f:
        h, pixels = read_xwd(f.read())
    write_png(sys.argv[2], h["width"], h["height"], to_rgb_rows(h, pixels))


if __name__ == "__main__":
    main()
