#!/usr/bin/env python3
"""Files laid out as an Inno Setup setup and a WiX Burn bundle, for the setup kind table.

Neither kind can be built on Debian, so each is a small mingw program given what the format's
own loader checks before it runs, as the formats' sources publish it:

  table OUT          the placeholder of the Inno Setup loader's offset table (resource
                     RT_RCDATA 11111 of inno.rc): its ID, then zeros to the table's size
  inno LINKED OUT    the linked program with that table filled in (version 2: 64-bit offsets,
                     the CRC-32 of all fields before it), its setup data appended at Offset0
                     ("Inno Setup Setup Data (6.4.0)" in a 64-byte ID, then a block) after the
                     compressed setup.e32 and before setup-1, and the TotalSize the loader
                     compares with the file's
  burn LINKED OUT    the linked burn.c with its .wixburn header given the stub's size and the
                     sizes of two containers, which are appended (cabinets, as Burn's are)
"""
import struct
import sys
import zlib

INNO_ID = b"rDlPtS\xcd\xe6\xd7\x7b\x0b\x2a"
INNO_TABLE_SIZE = 64  # version 2: ID, Version, TotalSize, OffsetEXE, sizes, Offset0/1, CRC
INNO_SETUP_ID = b"Inno Setup Setup Data (6.4.0)".ljust(64, b"\0")
BURN_MAGIC = struct.pack("<I", 0x00F14300)


def find_once(data, needle, what):
    at = data.find(needle)
    if at < 0 or data.find(needle, at + 1) >= 0:
        sys.exit(f"make_synthetic: {what} is not in the linked file exactly once")
    return at


def cabinet(size, seed):
    """A block that begins as a cabinet does ("MSCF"), of the given size."""
    body = bytes((seed + i * 7) & 0xFF for i in range(size - 4))
    return b"MSCF" + body


def table(out):
    with open(out, "wb") as f:
        f.write(INNO_ID + bytes(INNO_TABLE_SIZE - len(INNO_ID)))


def inno(linked, out):
    data = bytearray(open(linked, "rb").read())
    at = find_once(data, INNO_ID, "the Inno Setup offset table")
    exe, setup0, setup1 = cabinet(200, 5), INNO_SETUP_ID + cabinet(300, 1), cabinet(500, 2)
    offset_exe = len(data)
    offset0 = offset_exe + len(exe)
    offset1 = offset0 + len(setup0)
    total = offset1 + len(setup1)
    fields = INNO_ID + struct.pack("<IqqIIqqI", 2, total, offset_exe, 4096, zlib.crc32(exe),
                                   offset0, offset1, 0)
    assert len(fields) == INNO_TABLE_SIZE - 4
    data[at:at + INNO_TABLE_SIZE] = fields + struct.pack("<I", zlib.crc32(fields))
    open(out, "wb").write(bytes(data) + exe + setup0 + setup1)


def burn(linked, out):
    data = bytearray(open(linked, "rb").read())
    at = find_once(data, BURN_MAGIC + struct.pack("<I", 2), "the .wixburn header")
    ux, attached = cabinet(700, 3), cabinet(900, 4)
    struct.pack_into("<I", data, at + 24, len(data))  # dwStubSize
    struct.pack_into("<II", data, at + 48, len(ux), len(attached))  # rgcbContainers
    open(out, "wb").write(bytes(data) + ux + attached)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "table":
        table(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] in ("inno", "burn"):
        {"inno": inno, "burn": burn}[sys.argv[1]](sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
