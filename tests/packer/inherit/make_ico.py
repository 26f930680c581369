# Writes an .ico of the given images, each SIZE:KIND with KIND bmp (32-bit, with its mask) or
# png, every image a colour of its own from SEED: make_ico.py OUT.ico SEED SIZE:KIND...
# Standard library only.
import struct
import sys
import zlib


def colour(seed, i):
    return bytes(((seed * 70 + i * 50) % 256, (seed * 30 + 255 - i * 60) % 256, 90 + i, 255))


def png(size, rgba):
    rows = b"".join(b"\0" + rgba * size for _ in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def bmp(size, bgra):
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    mask_row = ((size + 31) // 32) * 4
    return header + bgra * (size * size) + b"\0" * (mask_row * size)


out, seed, specs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
images = []
for i, spec in enumerate(specs):
    size, kind = spec.split(":")
    size = int(size)
    data = png(size, colour(seed, i)) if kind == "png" else bmp(size, colour(seed, i))
    images.append((size, data))
directory = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
for size, data in images:
    directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
with open(out, "wb") as f:
    f.write(directory + b"".join(data for _, data in images))
