"""Drops the x64 stub's function table entries for leaf functions, after the link.

GCC gives every x64 function an entry in .pdata (12 bytes) with its unwind data in .xdata,
a leaf function too: one that saves no register, moves no stack and has no handler (its
unwind data says so: no prologue, no codes, no frame register, no flags). Windows' unwinder
reads a function without an entry as exactly such a leaf (the return address at the stack
pointer), so the entry says nothing the unwinder would not assume; the x64 ABI asks entries
only of the functions that are not leaves. About a third of the stub's functions are.

The kept entries stay in their order (the unwinder's binary search needs it) at the start of
.pdata; the exception directory and the section shrink to them, the sections after it move
down in the file by the blocks freed (their addresses in memory stay: nothing refers to a
file offset but the section headers), and the image checksum is computed anew. Their
unwind data, 4 bytes each, stays in .xdata: the other entries' data lies around it and holds
offsets relative to itself. tests/e2e/check_stub.py fails where a leaf's entry is back.
Usage: stub-pdata.py STUB.exe (rewritten in place; a stub without leaf entries is left as
it is)."""

import struct
import sys

EXCEPTION_DIRECTORY = 3


def leaf_unwind(image: bytes, at: int) -> bool:
    """Whether the unwind data at file offset AT describes a leaf: version 1, no flags, an
    empty prologue, no unwind codes, no frame register."""
    version_flags, prologue, codes, frame = struct.unpack_from("<4B", image, at)
    return version_flags == 1 and prologue == 0 and codes == 0 and frame == 0


def checksum(image: bytearray, field: int) -> int:
    """The PE image checksum: the file's 16-bit words summed with their carries folded in,
    the checksum field taken as zero, plus the file's length."""
    data = image[:field] + b"\0\0\0\0" + image[field + 4:]
    if len(data) % 2:
        data += b"\0"
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return (total & 0xFFFF) + len(image)


def main(path: str) -> int:
    image = bytearray(open(path, "rb").read())
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    count, optional_size = struct.unpack_from("<2xH12xH", image, pe + 4)
    optional = pe + 24
    if struct.unpack_from("<H", image, optional)[0] != 0x20B:
        sys.exit(f"{path}: not a PE32+ image")
    file_alignment = struct.unpack_from("<I", image, optional + 36)[0]
    checksum_field = optional + 64
    directory = optional + 112 + 8 * EXCEPTION_DIRECTORY
    table_rva, table_size = struct.unpack_from("<II", image, directory)
    headers = optional + optional_size
    sections = []
    for i in range(count):
        at = headers + 40 * i
        name = image[at:at + 8].rstrip(b"\0").decode()
        virtual_size, rva, raw_size, raw = struct.unpack_from("<4I", image, at + 8)
        sections.append((at, name, virtual_size, rva, raw_size, raw))

    def file_offset(rva: int) -> int:
        for _, _, virtual_size, start, raw_size, raw in sections:
            if start <= rva < start + min(virtual_size, raw_size):
                return raw + rva - start
        sys.exit(f"{path}: RVA {rva:#x} lies in no section's file data")

    index = next((i for i, s in enumerate(sections) if s[1] == ".pdata"), None)
    if index is None or sections[index][3] != table_rva or table_size % 12:
        sys.exit(f"{path}: the exception directory is not the start of a .pdata section")
    at, _, virtual_size, _, raw_size, raw = sections[index]
    if table_size > virtual_size:
        sys.exit(f"{path}: the exception directory runs past .pdata")
    entries = [image[raw + k:raw + k + 12] for k in range(0, table_size, 12)]
    kept = [e for e in entries
            if not leaf_unwind(image, file_offset(struct.unpack_from("<I", e, 8)[0]))]
    if len(kept) == len(entries):
        return 0

    new_size = 12 * len(kept)
    new_raw_size = -(-new_size // file_alignment) * file_alignment
    freed = raw_size - new_raw_size
    body = b"".join(kept)
    image[raw:raw + raw_size] = body + bytes(new_raw_size - len(body))
    struct.pack_into("<II", image, directory, table_rva, new_size)
    struct.pack_into("<I", image, at + 8, new_size)
    struct.pack_into("<I", image, at + 16, new_raw_size)
    for later, _, _, _, later_raw_size, later_raw in sections:
        if later_raw > raw and later_raw_size:
            struct.pack_into("<I", image, later + 20, later_raw - freed)
    initialized = struct.unpack_from("<I", image, optional + 8)[0]
    struct.pack_into("<I", image, optional + 8, initialized - freed)
    struct.pack_into("<I", image, checksum_field, checksum(image, checksum_field))
    with open(path, "wb") as f:
        f.write(image)
    print(f"{path}: {len(entries) - len(kept)} leaf entries of {len(entries)} dropped, "
          f"{freed} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
