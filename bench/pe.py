# Reads what the benchmark needs of a packed executable's PE headers: where the image wants
# to sit in memory, and the bytes of an RCDATA resource by name.
from __future__ import annotations

import struct
from dataclasses import dataclass
from pathlib import Path

RT_RCDATA = 10


@dataclass
class Image:
    image_base: int
    size_of_image: int
    sections: list[tuple[int, int, int, int]]  # (rva, virtual size, file offset, raw size)
    resource_rva: int


def read_image(data: bytes) -> Image:
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    sections_count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    if magic == 0x20B:
        image_base = struct.unpack_from("<Q", data, opt + 24)[0]
        directories = opt + 112
    else:
        image_base = struct.unpack_from("<I", data, opt + 28)[0]
        directories = opt + 96
    size_of_image = struct.unpack_from("<I", data, opt + 56)[0]
    resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    sections = []
    table = opt + optional_size
    for i in range(sections_count):
        vsize, rva, raw_size, raw_offset = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        sections.append((rva, vsize, raw_offset, raw_size))
    return Image(image_base, size_of_image, sections, resource_rva)


def image_of(path: Path) -> tuple[int, int]:
    """(image base, size of image) of the executable at path: the range it is loaded at."""
    with open(path, "rb") as f:
        image = read_image(f.read(4096))
    return image.image_base, image.size_of_image


def _offset(image: Image, rva: int) -> int:
    for start, vsize, raw_offset, raw_size in image.sections:
        if start <= rva < start + max(vsize, raw_size):
            return raw_offset + rva - start
    raise ValueError(f"RVA {rva:#x} outside every section")


def _entries(data: bytes, base: int, table: int):
    named, ids = struct.unpack_from("<HH", data, base + table + 12)
    for i in range(named + ids):
        name, target = struct.unpack_from("<II", data, base + table + 16 + 8 * i)
        if name & 0x80000000:
            at = base + (name & 0x7FFFFFFF)
            length = struct.unpack_from("<H", data, at)[0]
            name = data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
        yield name, target


def resource(data: bytes, name: str) -> bytes | None:
    """The bytes of RCDATA resource name (its first language), or None."""
    image = read_image(data)
    if image.resource_rva == 0:
        return None
    base = _offset(image, image.resource_rva)
    for type_id, type_dir in _entries(data, base, 0):
        if type_id != RT_RCDATA:
            continue
        for res_name, name_dir in _entries(data, base, type_dir & 0x7FFFFFFF):
            if res_name != name:
                continue
            for _, leaf in _entries(data, base, name_dir & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", data, base + leaf)
                at = _offset(image, rva)
                return data[at:at + size]
    return None


def resource_of(path: Path, name: str) -> bytes | None:
    return resource(path.read_bytes(), name)
