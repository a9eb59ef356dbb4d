#!/usr/bin/env python3
"""Writes tiny files that decode to images just under the 512 MiB decoder limit.

Usage: make-hostile-images.py FOLDER

Each file is a few bytes to a few hundred KiB on disk; what it costs is its decoded size. They are
made here rather than kept in the repository. Prints one line per file: its name, width, height
and decoded bytes (in the layout the decoders give it).
"""
import struct
import sys
import zlib
from pathlib import Path


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def one_bit_png(path, side):
    # 1-bit grey: white with a black band every 1000 rows, so the picture is not one colour.
    row_bytes = (side + 7) // 8
    white = b"\x00" + b"\xff" * row_bytes
    black = b"\x00" + b"\x00" * row_bytes
    compressor = zlib.compressobj(9)
    parts = []
    for y in range(side):
        parts.append(compressor.compress(black if y % 1000 < 8 else white))
    parts.append(compressor.flush())
    ihdr = struct.pack(">IIBBBBB", side, side, 1, 0, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", b"".join(parts)) +
                     png_chunk(b"IEND", b""))
    return side, side, side * side  # grey, 8 bits per sample once decoded


def rle8_bmp(path, width, height):
    # A few runs, then end of bitmap: the pixels left unset are transparent, so this decodes to
    # RGBA at four bytes per pixel from about a kilobyte.
    palette = b"".join(struct.pack("<BBBB", i, 255 - i, (i * 7) & 255, 0) for i in range(256))
    runs = b""
    for colour in range(8):
        runs += bytes([255, colour * 30]) * 4 + b"\x00\x00"  # four runs, end of line
    runs += b"\x00\x01"  # end of bitmap
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(runs), 2835, 2835, 256, 0)
    header = b"BM" + struct.pack("<IHHI", offset + len(runs), 0, 0, offset)
    path.write_bytes(header + info + palette + runs)
    return width, height, width * height * 4


def screen_gif(path, side):
    # A 1x1 frame on a huge logical screen: the rest of the screen is transparent, RGBA.
    screen = b"GIF89a" + struct.pack("<HHBBB", side, side, 0x80, 0, 0) + b"\x00\x00\x00\xff\xff\xff"
    frame = b"\x2c" + struct.pack("<HHHHB", 0, 0, 1, 1, 0)
    # LZW with 2-bit codes: clear (4), index 1, end (5), packed into one byte.
    data = b"\x02\x02\x4c\x01\x00"
    path.write_bytes(screen + frame + data + b"\x3b")
    return side, side, side * side * 4


def float_tiff(path, side):
    # 32-bit float RGBA in one deflate strip: a vertical ramp, each row one colour so that it
    # compresses to almost nothing.
    compressor = zlib.compressobj(6)
    parts = [compressor.compress(struct.pack("<4f", y / side, 0.5, 1 - y / side, 1.0) * side) for y in range(side)]
    parts.append(compressor.flush())
    strip = b"".join(parts)

    entries = []
    extra = b""
    data_at = 8  # the strip follows the header; the directory and its values come after it
    values_at = data_at + len(strip)

    def entry(tag, kind, count, value):
        entries.append(struct.pack("<HHI", tag, kind, count) + value)

    def shorts(tag, values):
        nonlocal extra
        packed = struct.pack("<%dH" % len(values), *values)
        if len(packed) <= 4:
            entry(tag, 3, len(values), packed.ljust(4, b"\x00"))
        else:
            entry(tag, 3, len(values), struct.pack("<I", values_at + len(extra)))
            extra += packed

    def long(tag, value):
        entry(tag, 4, 1, struct.pack("<I", value))

    long(256, side)
    long(257, side)
    shorts(258, [32, 32, 32, 32])
    shorts(259, [8])  # deflate
    shorts(262, [2])  # RGB
    long(273, data_at)
    shorts(277, [4])
    long(278, side)  # one strip
    long(279, len(strip))
    shorts(284, [1])
    shorts(338, [2])  # unassociated alpha
    shorts(339, [3, 3, 3, 3])  # IEEE float
    directory_at = values_at + len(extra)
    directory = struct.pack("<H", len(entries)) + b"".join(entries) + b"\x00\x00\x00\x00"
    path.write_bytes(b"II*\x00" + struct.pack("<I", directory_at) + strip + extra + directory)
    return side, side, side * side * 16


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    made = [
        ("png-1bit-23000.png", one_bit_png(folder / "png-1bit-23000.png", 23000)),
        ("bmp-rle8-12000x11000.bmp", rle8_bmp(folder / "bmp-rle8-12000x11000.bmp", 12000, 11000)),
        ("gif-screen-11000.gif", screen_gif(folder / "gif-screen-11000.gif", 11000)),
        ("tiff-float-rgba-5792.tif", float_tiff(folder / "tiff-float-rgba-5792.tif", 5792)),
    ]
    for name, (width, height, decoded) in made:
        print(name, width, height, decoded)


if __name__ == "__main__":
    main()
