"""Damaged payloads, end to end: a zlib stream that does not inflate, one shorter than
ArchiveSize, and ZIP archives with a bad entry. Each run ends with one box captioned "Error"
holding the failure's text; nothing is started, no Explorer window opens, and what was
written before the failure (the archive file, the extraction folder so far) goes with it."""

from __future__ import annotations

import dataclasses
import random
import unittest
import zipfile
import zlib

from fixtures_unpack.archives import (archive_of, gzip_stream, with_bad_crc, with_bad_deflate,
                                      zlib_with_bad_adler, zlib_with_bad_block_type)
from harness import (MB_ICONERROR, Box, Record, arches, make_zip, run_stub, windows_path,
                     work_folder, zlib_payload)

SMALL = archive_of("small", {"setup.exe": b"MZ" + bytes(range(256)) * 8}).data
# Incompressible and stored: the archive ends in its third copy piece of 61,440 bytes.
PIECE = 61440
LARGE = make_zip({"setup.exe": b"MZ", "data.bin": random.Random(7).randbytes(5 * PIECE // 2)},
                 zipfile.ZIP_STORED)
assert 2 * PIECE < len(LARGE) < 3 * PIECE
CUT_ZLIB = zlib_payload(SMALL)[:-40]
CUT_LENGTH = len(zlib.decompressobj().decompress(CUT_ZLIB))  # what inflates before the cut


@dataclasses.dataclass(frozen=True)
class BadPayload:
    case: str
    payload: bytes
    archive_size: int
    text: str  # {file}: the archive file's Windows path

    def __str__(self) -> str:
        return self.case


BAD_PAYLOADS = [
    BadPayload("first block of reserved type", zlib_with_bad_block_type(SMALL), 0,
               "data error"),
    BadPayload("first block of reserved type, ArchiveSize exact",
               zlib_with_bad_block_type(SMALL), len(SMALL), "data error"),
    BadPayload("gzip stream", gzip_stream(SMALL), 0, "data error"),
    BadPayload("wrong Adler-32, ArchiveSize 0", zlib_with_bad_adler(SMALL), 0, "data error"),
    BadPayload("stream cut short, ArchiveSize 0", CUT_ZLIB, 0,
               f'The archive data for file "{{file}}" is cut short after {CUT_LENGTH} bytes'),
    BadPayload("ArchiveSize beyond the stream, within the first piece", zlib_payload(SMALL),
               len(SMALL) + 1,
               f'The archive data for file "{{file}}" ends after {len(SMALL)} of '
               f'{len(SMALL) + 1} bytes'),
    BadPayload("ArchiveSize beyond the stream, in the third piece", zlib_payload(LARGE),
               len(LARGE) + 1,
               f'The archive data for file "{{file}}" ends after {len(LARGE)} of '
               f'{len(LARGE) + 1} bytes'),
]


@dataclasses.dataclass(frozen=True)
class BadArchive:
    case: str
    archive: bytes
    archive_size: int
    args: list[str]
    problem: str  # the reader's words after the archive's (and entry's) name

    def __str__(self) -> str:
        return self.case


ENTRIES = {"setup.exe": b"MZ" + bytes(range(256)) * 8,
           "data/bad.bin": bytes(range(256)) * 64,
           "docs/after.txt": b"comes after the bad entry\r\n"}
BAD_CRC = with_bad_crc(ENTRIES, "data/bad.bin")
BAD_DEFLATE = with_bad_deflate(ENTRIES, "data/bad.bin")
CRC_PROBLEM = ', entry "data/bad.bin": its data does not match its CRC-32'
BAD_ARCHIVES = [
    BadArchive("entry with a wrong CRC-32", BAD_CRC, 0, [], CRC_PROBLEM),
    BadArchive("entry with a wrong CRC-32, test mode", BAD_CRC, 0, ["/test"], CRC_PROBLEM),
    BadArchive("entry whose deflated data is invalid", BAD_DEFLATE, 0, [],
               ', entry "data/bad.bin": its deflated data is invalid (data error)'),
    # ArchiveSize cuts the archive's end record off; nothing can be extracted.
    BadArchive("archive cut short by ArchiveSize", SMALL, len(SMALL) - 30, [],
               ": no end of central directory record was found"),
]


class DamagedPayload(unittest.TestCase):
    def test_payload_that_does_not_inflate(self):
        for arch in arches():
            for row in BAD_PAYLOADS:
                with self.subTest(arch=arch, case=str(row)):
                    workdir = work_folder(f"damaged-{arch}-{row.case}")
                    record = Record(run_file="setup.exe", archive_size=row.archive_size)
                    result = run_stub(arch, record.to_bytes(), row.payload, [], workdir)
                    info = result.describe()
                    text = row.text.format(file=windows_path(workdir / "Setup"))
                    self.assertEqual(result.boxes, [Box(text, "Error", MB_ICONERROR)], info)
                    self.assertEqual(result.shell_calls, [], info)
                    # What was written before the failure goes with it.
                    self.assertEqual(result.files, [], info)
                    self.assertEqual(result.exit_code, 0, info)

    def test_damaged_archive_starts_nothing(self):
        for arch in arches():
            for row in BAD_ARCHIVES:
                with self.subTest(arch=arch, case=str(row)):
                    workdir = work_folder(f"damaged-{arch}-{row.case}")
                    record = Record(run_file="setup.exe", archive_size=row.archive_size)
                    result = run_stub(arch, record.to_bytes(), zlib_payload(row.archive),
                                      row.args, workdir)
                    info = result.describe()
                    archive_file = windows_path(workdir / "Setup")
                    self.assertEqual(result.boxes, [Box(
                        f'Damaged archive "{archive_file}"{row.problem}', "Error",
                        MB_ICONERROR)], info)
                    self.assertEqual(result.shell_calls, [], info)
                    # The archive file and the folder so far go with the failure.
                    self.assertEqual(result.files, [], info)
                    self.assertEqual(result.exit_code, 0, info)


if __name__ == "__main__":
    unittest.main()
