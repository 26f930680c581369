# Writes PNG images of the given sizes (one colour each) for icotool to bundle into an .ico:
# make_icon.py FOLDER SIZE...  Standard library only.
import struct
import sys
import zlib


def png(size, rgba):
    rows = b"".join(b"\0" + bytes(rgba) * size for _ in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


folder = sys.argv[1]
for i, size in enumerate(int(s) for s in sys.argv[2:]):
    with open(f"{folder}/icon{size}.png", "wb") as f:
        f.write(png(size, (40 * i % 256, 255 - 60 * i % 256, 90, 255)))
