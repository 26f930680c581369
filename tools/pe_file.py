# Reads what the project's scripts need of a PE file (a stub, a packed setup, a probe): the
# address range its image is loaded at, its sections, and an RCDATA resource's bytes by name.
# The bench (bench/) and the end-to-end harness (tests/e2e/harness.py) both read PE files here.
from __future__ import annotations

import struct
from dataclasses import dataclass
from pathlib import Path

RT_RCDATA = 10
PE32_PLUS = 0x20B
HEADER_BYTES = 4096  # every header the project's linkers write fits in the first page
SECTION_HEADER_SIZE = 40


@dataclass
class Section:
    header: int  # file offset of this section's header in the section table
    rva: int
    virtual_size: int
    raw_offset: int
    raw_size: int


@dataclass
class Image:
    pe32_plus: bool
    image_base: int
    size_of_image: int
    file_alignment: int
    sections: list[Section]
    resource_rva: int

    @property
    def range(self) -> range:
        """The addresses the image occupies when loaded at its preferred base (Wine loads
        an executable there)."""
        return range(self.image_base, self.image_base + self.size_of_image)


def read_image(data: bytes) -> Image:
    """The headers of the PE file whose first bytes (at least its headers) are data."""
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    (magic,) = struct.unpack_from("<H", data, optional)
    if magic == PE32_PLUS:
        (image_base,) = struct.unpack_from("<Q", data, optional + 24)
        directories = optional + 112
    else:
        (image_base,) = struct.unpack_from("<I", data, optional + 28)
        directories = optional + 96
    (file_alignment,) = struct.unpack_from("<I", data, optional + 36)
    (size_of_image,) = struct.unpack_from("<I", data, optional + 56)
    (resource_rva,) = struct.unpack_from("<I", data, directories + 2 * 8)
    sections = []
    table = optional + optional_size
    for i in range(count):
        header = table + SECTION_HEADER_SIZE * i
        vsize, rva, raw_size, raw_offset = struct.unpack_from("<IIII", data, header + 8)
        sections.append(Section(header, rva, vsize, raw_offset, raw_size))
    return Image(magic == PE32_PLUS, image_base, size_of_image, file_alignment, sections,
                 resource_rva)


def image_of(path: Path) -> Image:
    """The headers of the PE file at path."""
    with open(path, "rb") as f:
        head = f.read(HEADER_BYTES)
    try:
        return read_image(head)
    except ValueError:
        raise ValueError(f"{path} is not a PE file") from None


def image_range(path: Path) -> range:
    """The addresses the executable at path occupies when loaded at its preferred base."""
    return image_of(path).range


def _offset(image: Image, rva: int) -> int:
    for s in image.sections:
        if s.rva <= rva < s.rva + max(s.virtual_size, s.raw_size):
            return s.raw_offset + rva - s.rva
    raise ValueError(f"RVA {rva:#x} outside every section")


def _entries(data: bytes, base: int, table: int):
    named, ids = struct.unpack_from("<HH", data, base + table + 12)
    for i in range(named + ids):
        name, target = struct.unpack_from("<II", data, base + table + 16 + 8 * i)
        if name & 0x80000000:
            at = base + (name & 0x7FFFFFFF)
            (length,) = struct.unpack_from("<H", data, at)
            name = data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
        yield name, target


def resource(data: bytes, name: str) -> bytes | None:
    """The bytes of the RCDATA resource name (its first language) of the whole PE file
    data, or None."""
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
    return resource(Path(path).read_bytes(), name)
