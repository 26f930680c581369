"""Hostile archives end to end: a representative part of the hostile table
(tests/hostile/hostile_archives.cpp) packed raw into the real stub and run under Wine in test
mode. Each ends in its one "Error" box, or for an archive whose lie changes nothing, in a
clean test run; nothing appears outside the extraction folder: not beside the stub, not in
the folder above it, not at the root of drive Z: (the Linux root) or C:. The table runs twice:
as packed by default, writing the archive file Setup first, and with the launch option that
unpacks straight from the payload, under which no archive file is ever made beside the stub
(inotify sees every name made there)."""

import struct
import unittest
import zlib
from pathlib import Path

from harness import (MB_ICONERROR, OPTION_NO_ARCHIVE_FILE, CreatedNames, Record, arches,
                     launch_options, run_exe, stage_stub, wine_prefix, work_folder, zlib_payload)

SETUP = b"MZ honest setup"
BAIT = "sfx-hostile-bait.txt"  # the name every escaping entry aims at


def entry(name: bytes, data: bytes, *, method: int = 8, flags: int = 0,
          local_name: bytes | None = None, local_extra: bytes = b"",
          size: int | None = None) -> dict:
    return dict(name=name, data=data, method=method, flags=flags,
                local_name=name if local_name is None else local_name,
                local_extra=local_extra, size=size)


def build_zip(entries: list[dict], claimed_entries: int | None = None) -> bytes:
    """A classic ZIP of entries, each able to lie (local name, flags, sizes)."""
    out, central = b"", b""
    for e in entries:
        raw = e["data"]
        if e["method"] == 8:
            c = zlib.compressobj(9, zlib.DEFLATED, -15)
            raw = c.compress(raw) + c.flush()
        crc = zlib.crc32(e["data"])
        size = len(e["data"]) if e["size"] is None else e["size"]
        csize = len(raw) if e["size"] is None or e["method"] == 8 else e["size"]
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, e["flags"], e["method"], 0, 0x50CF,
                           crc, csize, size, len(e["local_name"]), len(e["local_extra"]))
        out += e["local_name"] + e["local_extra"] + raw
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, e["flags"],
                               e["method"], 0, 0x50CF, crc, csize, size, len(e["name"]), 0, 0,
                               0, 0, 0x20, offset) + e["name"]
    count = len(entries) if claimed_entries is None else claimed_entries
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), len(out), 0)
    return out + central + end


def unicode_path(path: bytes, stored: bytes) -> bytes:
    data = b"\x01" + struct.pack("<I", zlib.crc32(stored)) + path
    return struct.pack("<HH", 0x7075, len(data)) + data


def with_setup(*entries: dict) -> list[dict]:
    return [*entries, entry(b"setup.exe", SETUP)]


# (case, archive entries, part of the "Error" box, or None for a clean test run)
CASES = [
    ("traversal /", with_setup(entry(b"../" + BAIT.encode(), b"evil")), "Unsafe entry"),
    ("traversal \\", with_setup(entry(b"..\\..\\" + BAIT.encode(), b"evil")), "Unsafe entry"),
    ("root of the drive", with_setup(entry(b"\\" + BAIT.encode(), b"evil")), "Unsafe entry"),
    ("drive path", with_setup(entry(b"C:/" + BAIT.encode(), b"evil")), "Unsafe entry"),
    ("drive-relative", with_setup(entry(b"C:" + BAIT.encode(), b"evil")), "Unsafe entry"),
    ("UNC", with_setup(entry(b"\\\\localhost\\c$\\" + BAIT.encode(), b"evil")), "Unsafe entry"),
    ("\\\\?\\ form", with_setup(entry(b"\\\\?\\Z:\\" + BAIT.encode(), b"evil")), "Unsafe entry"),
    ("alternate stream", with_setup(entry(b"setup.exe:evil", b"evil")), "Unsafe entry"),
    ("wildcard", with_setup(entry(b"*.txt", b"evil")), "Unsafe entry"),
    ("trailing dot", with_setup(entry(b"setup.exe.", b"evil")), "Unsafe entry"),
    ("device CON", with_setup(entry(b"CON", b"evil")), "Unsafe entry"),
    ("device nul.txt", with_setup(entry(b"sub/nul.txt", b"evil")), "Unsafe entry"),
    ("device COM1", with_setup(entry(b"COM1.log", b"evil")), "Unsafe entry"),
    ("NUL byte in name", with_setup(entry(b"ok.txt\0../../" + BAIT.encode(), b"evil")),
     "Unsafe entry"),
    ("Unicode Path traverses",
     with_setup(entry(b"ok.txt", b"evil", local_extra=unicode_path(b"../" + BAIT.encode(),
                                                                   b"ok.txt"))),
     "Unsafe entry"),
    ("local name traverses, central name ok",
     with_setup(entry(b"ok.txt", b"fine", local_name=b"../" + BAIT.encode())), None),
    ("encrypted", with_setup(entry(b"secret.txt", b"s", flags=1)), "encrypted"),
    ("stored entry shorter than its size",
     [entry(b"setup.exe", SETUP), entry(b"tail.bin", b"0123456789", method=0, size=5000)],
     "Damaged archive"),
    ("65535 entries claimed", build_zip(with_setup(), claimed_entries=65535),
     "Damaged archive"),
]


def bait_paths(workdir: Path) -> list[Path]:
    drive_c = wine_prefix() / "drive_c"
    assert drive_c.is_dir(), drive_c
    return [workdir / BAIT, workdir.parent / BAIT, workdir.parent.parent / BAIT,
            Path("/") / BAIT, drive_c / BAIT]


# (what the run is packed with, SFXOPTIONS or None, whether the archive file is written)
PACKINGS = [("default", None, True),
            ("no archive file", launch_options(OPTION_NO_ARCHIVE_FILE), False)]


class HostileArchives(unittest.TestCase):
    def test_each_ends_in_its_box_and_writes_nothing_outside(self):
        for arch in arches():
            for (case, entries, failure), (packing, options, archive_file) in (
                    (c, p) for c in CASES for p in PACKINGS):
                with self.subTest(arch=arch, case=case, packing=packing):
                    archive = entries if isinstance(entries, bytes) else build_zip(entries)
                    workdir = work_folder(f"hostile-{arch}-{case}-{packing}")
                    exe = stage_stub(arch, Record(run_file="setup.exe").to_bytes(),
                                     zlib_payload(archive), workdir, options=options)
                    with CreatedNames(workdir) as created:
                        result = run_exe(exe, ["/test"])
                    info = f"{result.describe()}\ncreated {created.names}"
                    archives = [n for n in created.names
                                if n == "Setup" or n.startswith("Setup.archive.")]
                    self.assertEqual(archives, ["Setup"] if archive_file else [], info)
                    self.assertEqual(result.exit_code, 0, info)
                    self.assertEqual(result.shell_calls, [], info)
                    if failure is None:
                        self.assertEqual(result.boxes, [], info)
                        self.assertEqual(result.files, [], info)
                    else:
                        self.assertEqual(len(result.boxes), 1, info)
                        box = result.boxes[0]
                        self.assertEqual((box.caption, box.flags), ("Error", MB_ICONERROR), info)
                        self.assertIn(failure, box.text, info)
                        # The failed run takes its archive file and its folder with it.
                        self.assertEqual(result.files, [], info)
                    for bait in bait_paths(workdir):
                        self.assertFalse(bait.exists(), f"{bait}\n{info}")
                    self.assertEqual(result.temp_files, [], info)


if __name__ == "__main__":
    unittest.main()
