"""Checks what the shipped stub is made of, from its PE headers: it imports KERNEL32 and
the C runtime only (zlib and the C++ runtime are linked in), it is a GUI program, its
security flags are set, its manifest says what the launcher relies on, its small writable
sections are in .data (cmake/stub-sections.cmake) and it is no larger than its budget in
bytes (what every packed setup carries before its payload). From its link map: no
double-word division helper of the compiler's runtime went into it, nor the runtime's
members that src/entry/runtime_trims.cpp replaces, nor unwind tables for zlib. On x64 its
function table has no entries for leaf functions (cmake/stub-pdata.py); on both, the
headers' checksum is the image's.
Usage: check_stub.py OBJDUMP STUB.exe BUDGET MAP"""

import re
import struct
import subprocess
import sys

# The DLLs the stub may import: kernel32 and the C runtime mingw-w64 builds on, both always
# loaded from System32 before any of the stub's code runs. user32 and shell32 pull in DLLs
# of their own as they load, which Windows would look for beside the stub first; Win32Host
# loads them at run time from System32 alone.
ALLOWED_DLLS = {"kernel32.dll", "msvcrt.dll"}
DYNAMIC_BASE, NX_COMPAT = 0x40, 0x100
MANIFEST_MARKERS = [
    b'level="asInvoker"',
    b"PerMonitorV2",
    b"true/pm",
    b"Microsoft.Windows.Common-Controls",
    b"{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
    b"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
    b"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
    b"{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
    b"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10
]


# The compiler's helpers for a division of two machine words (64-bit on i686: __udivdi3,
# __divdi3, __umoddi3, __moddi3, __udivmoddi4, __divmoddi4; 128-bit on x86_64: the ti
# forms), each in a libgcc member of its own name, and the C runtime's own 64-bit division
# on x86 (_aulldiv and kin), which mingw-w64 does not call but a declaration could import.
# The stub divides in 32 bits or by subtraction (src/format/text.cpp, the progress
# percentage): a 64-bit `/` or `%` on the x86 stub linked __udivdi3 and __udivmoddi4, 972
# bytes of code and unwind tables when tried.
DIVISION_HELPER = r"_*u?(?:div|mod)[dt]i3|_*u?divmod[dt]i4|_*udiv_w_sdiv"
DIVISION_MEMBER = re.compile(r"libgcc\.a\((" + DIVISION_HELPER + r")\.o\)")
DIVISION_SYMBOL = re.compile(r"\((" + DIVISION_HELPER + r")\)\s*$")
RUNTIME_DIVISION_IMPORTS = {"_alldiv", "_aulldiv", "_allrem", "_aullrem", "_alldvrm",
                            "_aulldvrm"}


def division_helpers(map_text: str) -> list[str]:
    """What the link map's list of archive members shows of division helpers: each member
    taken, with the object that asked for it."""
    found = []
    section = map_text.split("\nDiscarded input sections", 1)[0]
    lines = section.splitlines()
    for i, line in enumerate(lines):
        member = DIVISION_MEMBER.search(line) if not line[:1].isspace() else None
        symbol = DIVISION_SYMBOL.search(line) if line[:1].isspace() else None
        if member:
            by = lines[i + 1].strip() if i + 1 < len(lines) else "?"
            found.append(f"{member.group(0)} for {by}")
        elif symbol and not DIVISION_MEMBER.search(lines[i - 1]):
            found.append(f"{symbol.group(1)} from {lines[i - 1].strip()} for {line.strip()}")
    return found


# The runtime's members that src/entry/runtime_trims.cpp replaces with smaller code of its
# own; one in the map means a new runtime no longer takes the replacement. unwind-dw2-fde.o
# is x86's table of frames (x64 unwinds through Windows' tables and never links it);
# bad_cast.o and bad_typeid.o hold the classes whose throw helpers raise a plain error.
REPLACED_MEMBERS = re.compile(
    r"lib(?:stdc\+\+|gcc_eh)\.a\((eh_globals|emutls|unwind-dw2-fde|bad_cast|bad_typeid)\.o\)")

# The C runtime's objects, whose unwind tables cmake/stub-sections.cmake leaves out of the
# x86 stub (crtbegin.o and crtend.o, libgcc's, are not among them).
C_RUNTIME_UNWIND = re.compile(
    r"^ \.eh_frame\S*\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+"
    r"\S*(?:crt2u\.o|lib(?:mingw32|mingwex|msvcrt)\.a\()\S*", re.M)

# What cmake/stub-sections.cmake moves into .data: the sections the linker's default script
# would give 512-byte file blocks of their own.
MERGED_SECTIONS = {".CRT", ".tls"}
TLS_DIRECTORY = 9


def section_problems(image: bytes) -> list[str]:
    """Where the stub's sections break what stub-sections.cmake promises: .CRT or .tls as
    sections of their own, or a TLS template that does not start .data (the offsets into TLS
    data count from there)."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    count, optional_size = struct.unpack_from("<2xH12xH", image, pe + 4)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    pe32 = magic == 0x10B
    word = "<I" if pe32 else "<Q"
    image_base = struct.unpack_from(word, image, optional + (28 if pe32 else 24))[0]
    directories = optional + (96 if pe32 else 112)
    tls_rva = struct.unpack_from("<I", image, directories + 8 * TLS_DIRECTORY)[0]
    sections = {}
    for i in range(count):
        at = optional + optional_size + 40 * i
        name = image[at:at + 8].rstrip(b"\0").decode()
        size, rva, _, raw = struct.unpack_from("<4I", image, at + 8)
        sections[name] = (rva, size, raw)
    problems = [f"has a section {name} of its own"
                for name in sorted(MERGED_SECTIONS & set(sections))]
    if ".data" not in sections or not tls_rva:
        return problems + ["has no .data or no TLS directory"]
    for rva, size, raw in sections.values():
        if rva <= tls_rva < rva + size:
            start = struct.unpack_from(word, image, raw + tls_rva - rva)[0]
            if start - image_base != sections[".data"][0]:
                problems.append(f"TLS template at {start - image_base:#x}, not at .data's start "
                                f"{sections['.data'][0]:#x}")
            return problems
    return problems + [f"TLS directory {tls_rva:#x} in no section"]


# Input sections of unwind tables in the map's layout: the name on its line, the address,
# size and object on the same line or the next.
UNWIND_SECTION = re.compile(
    r"^ (\.(?:pdata|xdata|eh_frame)\S*)(?:\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+))?$")
PLACED = re.compile(r"^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+)$")


def zlib_unwind_tables(map_text: str) -> list[str]:
    """The unwind tables the map places for zlib's objects (cmake/stub-zlib.cmake builds them
    without: no exception passes through zlib, and each function's table kept in the link
    keeps the function, used or not)."""
    lines = map_text.split("\nLinker script and memory map", 1)[-1].splitlines()
    found = []
    for i, line in enumerate(lines):
        m = UNWIND_SECTION.match(line)
        if not m:
            continue
        size, origin = m.group(2), m.group(3)
        if size is None and i + 1 < len(lines):
            placed = PLACED.match(lines[i + 1])
            if placed:
                size, origin = placed.groups()
        if size and int(size, 16) and "sfx_stub_zlib" in origin:
            found.append(f"{m.group(1)} of {origin.rsplit('/', 1)[-1]}")
    return found


def image_checksum(image: bytes, field: int) -> int:
    """The PE image checksum, the field at FIELD taken as zero."""
    data = image[:field] + b"\0\0\0\0" + image[field + 4:]
    if len(data) % 2:
        data += b"\0"
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return (total & 0xFFFF) + len(image)


def function_table_problems(image: bytes) -> list[str]:
    """Where the headers' checksum is not the image's (cmake/stub-pdata.py rewrites the x64
    stub after the link and computes it anew), and, on x64, where the function table still
    holds an entry for a leaf function (one whose unwind data has no prologue, no codes, no
    frame register and no flags), which stub-pdata.py drops."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    count, optional_size = struct.unpack_from("<2xH12xH", image, pe + 4)
    optional = pe + 24
    problems = []
    stored = struct.unpack_from("<I", image, optional + 64)[0]
    if stored != image_checksum(image, optional + 64):
        problems.append(f"the headers' checksum {stored:#x} is not the image's")
    if struct.unpack_from("<H", image, optional)[0] != 0x20B:
        return problems
    sections = []
    for i in range(count):
        at = optional + optional_size + 40 * i
        virtual_size, rva, raw_size, raw = struct.unpack_from("<4I", image, at + 8)
        sections.append((rva, min(virtual_size, raw_size), raw))

    def file_offset(rva: int) -> int | None:
        for start, size, raw in sections:
            if start <= rva < start + size:
                return raw + rva - start
        return None

    table_rva, table_size = struct.unpack_from("<II", image, optional + 112 + 8 * 3)
    table = file_offset(table_rva)
    if table is None or table_size == 0:
        return problems + ["has no function table"]
    leaves = 0
    for k in range(0, table_size, 12):
        unwind = file_offset(struct.unpack_from("<I", image, table + k + 8)[0] & ~1)
        if unwind is None:
            problems.append(f"function table entry {k // 12} points outside the file")
        elif struct.unpack_from("<I", image, unwind)[0] == 1:  # version 1, all else 0
            leaves += 1
    if leaves:
        problems.append(f"its function table holds {leaves} entries for leaf functions")
    return problems


def uncalled_imports(objdump: str, stub: str, headers: str, image: bytes) -> list[str]:
    """The functions the stub imports that nothing in it reaches: no instruction names the
    function's slot in the import address table, and no pointer in the image's data holds
    it (x64 reaches the C runtime's data through such pointers). The linker imports what a
    library the stub compiles calls, even where the optimised link then drops the call
    (cmake/stub-link.cmake leaves the packer's own sources out for this)."""
    base = int(re.search(r"^ImageBase\s+([0-9a-fA-F]+)", headers, re.M).group(1), 16)
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    word = 4 if struct.unpack_from("<H", image, pe + 24)[0] == 0x10B else 8
    tables = headers.split("The Import Tables", 1)[-1].split("\n\n\n", 1)[0]
    firsts = [int(m, 16) for m in re.findall(
        r"^ [0-9a-f]+\t[0-9a-f]+ [0-9a-f]+ [0-9a-f]+ [0-9a-f]+ ([0-9a-f]+)$", tables, re.M)]
    blocks = tables.split("\n\tDLL Name: ")[1:]
    code = subprocess.run([objdump, "-d", stub], check=True, capture_output=True,
                          text=True).stdout
    named = {int(n, 16) for n in re.findall(r"0x([0-9a-f]+)", code)}
    pointer = "<I" if word == 4 else "<Q"
    named |= {v for (v,) in struct.iter_unpack(pointer, image[:len(image) // word * word])}
    found = []
    for first, block in zip(firsts, blocks):
        dll = block.split(None, 1)[0]
        names = re.findall(r"^\t[0-9a-f]+\s+\d+\s+(\S+)\s*$", block, re.M)
        for i, name in enumerate(names):
            if base + first + word * i not in named:
                found.append(f"{dll} {name}")
    return found


def main(objdump: str, stub: str, budget: str, link_map: str) -> int:
    headers = subprocess.run([objdump, "-p", stub], check=True, capture_output=True,
                             text=True).stdout
    problems = []
    dlls = re.findall(r"DLL Name: (\S+)", headers)
    if not dlls:
        problems.append("no import table found")
    extra = [d for d in dlls if d.lower() not in ALLOWED_DLLS]
    if extra:
        problems.append(f"imports DLLs outside the allow-list: {extra}")
    subsystem = re.search(r"^Subsystem\s+([0-9a-fA-F]+)", headers, re.M)
    if not subsystem or int(subsystem.group(1), 16) != 2:
        problems.append(f"subsystem is not Windows GUI: {subsystem and subsystem.group(0)}")
    characteristics = re.search(r"^DllCharacteristics\s+([0-9a-fA-F]+)", headers, re.M)
    flags = int(characteristics.group(1), 16) if characteristics else 0
    if flags & (DYNAMIC_BASE | NX_COMPAT) != DYNAMIC_BASE | NX_COMPAT:
        problems.append(f"DllCharacteristics {flags:#x} lacks DYNAMIC_BASE or NX_COMPAT")
    image = open(stub, "rb").read()
    missing = [m.decode() for m in MANIFEST_MARKERS if m not in image]
    if missing:
        problems.append(f"manifest lacks {missing}")
    problems += section_problems(image)
    problems += function_table_problems(image)
    for name in uncalled_imports(objdump, stub, headers, image):
        problems.append(f"imports {name}, which nothing in it calls")
    if len(image) > int(budget):
        problems.append(f"{len(image)} bytes, over the budget of {int(budget)}")
    with open(link_map, encoding="utf-8", errors="replace") as f:
        map_text = f.read()
    if "Archive member included" not in map_text:
        problems.append(f"{link_map} is not a link map with its archive members")
    members = map_text.split("\nDiscarded input sections", 1)[0]
    for member in sorted(set(REPLACED_MEMBERS.findall(members))):
        problems.append(f"links the runtime's {member}.o, which runtime_trims.cpp replaces")
    if "pei-i386" in map_text:  # x86; x64's C runtime keeps its tables
        layout = map_text.split("\nLinker script and memory map", 1)[-1]
        for line in C_RUNTIME_UNWIND.findall(layout):
            problems.append(f"carries the C runtime's unwind tables: {line.split()[-1]}")
    for table in zlib_unwind_tables(map_text):
        problems.append(f"carries an unwind table of zlib's: {table}")
    for helper in division_helpers(map_text):
        problems.append(f"links a double-word division helper: {helper}")
    imported = set(re.findall(r"^\s+[0-9a-fA-F]+\s+\d+\s+(\S+)\s*$", headers, re.M))
    for name in sorted(imported & RUNTIME_DIVISION_IMPORTS):
        problems.append(f"imports the C runtime's 64-bit division {name}")

    print(f"{stub}: {len(image)} bytes of {int(budget)}; imports {', '.join(dlls)}; "
          f"DllCharacteristics {flags:#x}")
    for problem in problems:
        print(f"FAIL: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
