"""Where the archive goes, with `sfxpack build --no-archive-file` and without it, watched by the
kernel's inotify events beside Setup.exe (a file that comes and goes within the run is seen):
without the option every unpacking run writes the archive file Setup (or the next free
Setup.archive.N) and removes it again, as always; with it no archive file is ever made, the
entries land in Setup.0 straight from the payload, and a file of the user's named Setup stays
untouched. Lying records run both ways end alike, in the same box, with nothing left."""

from __future__ import annotations

import dataclasses
import struct
import unittest
import zipfile

from harness import (MB_ICONERROR, OPTION_NO_ARCHIVE_FILE, CreatedNames, Record, ShellCall,
                     arches, launch_options, make_zip, run_exe, stage_stub, windows_path,
                     work_folder, zlib_payload)
from test_unattended import Packed

NO_ARCHIVE_FILE = "--no-archive-file"
MINE = b"the user's own file named Setup"


@dataclasses.dataclass(frozen=True)
class Row:
    case: str
    options: list[str]
    args: list[str]
    created: list[str]  # the names made beside Setup.exe, in order
    left: list[str]  # what is beside Setup.exe afterwards (but the user's own Setup)
    started: bool  # the setup program ran
    run: str | None = "setup.exe"
    mine: bool = False  # a file of the user's named Setup lies beside Setup.exe first
    explored: bool = False  # Explorer opens on the extraction folder

    def __str__(self) -> str:
        return self.case


FOLDER = ["Setup.0/", "Setup.0/a.txt", "Setup.0/b.bin", "Setup.0/setup.exe",
          "Setup.0/testsetup.cfg"]

ROWS = [
    # Without the option: the archive file is written first and removed after unpacking.
    Row("run", [], [], ["Setup", "Setup.0"], [], True),
    Row("test mode", [], ["/test"], ["Setup", "Setup.0"], [], False),
    Row("unpack without a run file", ["--unpack-without-run-file"], [], ["Setup", "Setup.0"],
        FOLDER, False, run=None, explored=True),
    Row("name taken", [], [], ["Setup.archive.1", "Setup.0"], [], True, mine=True),
    # --no-unpack: the archive file is what the setup makes.
    Row("no unpacking", ["--no-unpack"], [], ["Setup"], ["Setup"], False),
    # With it: no archive file at all.
    Row("run, no archive file", [NO_ARCHIVE_FILE], [], ["Setup.0"], [], True),
    Row("test mode, no archive file", [NO_ARCHIVE_FILE], ["/test"], ["Setup.0"], [], False),
    Row("unpack without a run file, no archive file",
        [NO_ARCHIVE_FILE, "--unpack-without-run-file"], [], ["Setup.0"], FOLDER, False,
        run=None, explored=True),
    Row("name taken, no archive file", [NO_ARCHIVE_FILE], [], ["Setup.0"], [], True, mine=True),
    Row("deflated entries, no archive file", [NO_ARCHIVE_FILE, "--deflate"], [], ["Setup.0"],
        [], True),
    Row("one zlib stream at level 1, no archive file", [NO_ARCHIVE_FILE, "--level", "1"], [],
        ["Setup.0"], [], True),
]

FILES = {"a.txt": b"a text file\r\n" * 500, "b.bin": bytes(range(256)) * 700}


class PackedSetups(unittest.TestCase):
    def test_the_archive_file_is_written_only_without_the_option(self):
        for arch in arches():
            for row in ROWS:
                with self.subTest(arch=arch, case=str(row)):
                    packed = Packed(arch, f"nofile-{row.case}", row.options, run=row.run,
                                    files=FILES)
                    folder = packed.exe_folder
                    mine = folder / "Setup"
                    if row.mine:
                        mine.write_bytes(MINE)
                    with CreatedNames(folder) as created:
                        result, record = packed.run(row.args)
                    info = f"{result.describe()}\ncreated {created.names}"
                    self.assertEqual(result.boxes, [], info)
                    self.assertEqual(created.names, row.created, info)
                    self.assertEqual([f for f in result.files if f != "Setup" or not row.mine],
                                     row.left, info)
                    if row.mine:
                        self.assertEqual(mine.read_bytes(), MINE, info)
                    self.assertEqual(record != [], row.started, info)
                    explore = [ShellCall("ShellExecuteW", "explore",
                                         windows_path(folder / "Setup.0") + "\\", None, None, 5)]
                    if row.explored:
                        self.assertEqual(result.shell_calls, explore, info)
                        for name, data in FILES.items():
                            self.assertEqual((folder / "Setup.0" / name).read_bytes(), data)
                    self.assertEqual(result.exit_code, 0, info)


def listed_backwards(archive: bytes) -> bytes:
    """The archive with its central directory in the reverse order of the local headers: the
    launcher reads each entry behind the one before it."""
    end = archive.rindex(b"PK\x05\x06")
    count, size, offset = struct.unpack_from("<HII", archive, end + 10)
    records, at = [], offset
    for _ in range(count):
        names, extra, comment = struct.unpack_from("<HHH", archive, at + 28)
        length = 46 + names + extra + comment
        records.append(archive[at:at + length])
        at += length
    return archive[:offset] + b"".join(reversed(records)) + archive[offset + size:]


def stored_zip(entries: dict[str, bytes]) -> bytes:
    return make_zip(entries, zipfile.ZIP_STORED)


ENTRIES = {"setup.exe": b"MZ honest setup", "docs/readme.txt": b"Read me.\r\n" * 300,
           "tail.bin": bytes(range(256)) * 64}
ARCHIVE = stored_zip(ENTRIES)


@dataclasses.dataclass(frozen=True)
class Lie:
    case: str
    record: Record
    archive: bytes = ARCHIVE
    box: str | None = None  # the one box's caption; None: a clean test run

    def __str__(self) -> str:
        return self.case


LIES = [
    Lie("ArchiveSize exact", Record(run_file="setup.exe", archive_size=len(ARCHIVE))),
    # 0 or less: the whole stream, its length learnt by inflating it once more.
    Lie("ArchiveSize 0", Record(run_file="setup.exe", archive_size=0)),
    Lie("ArchiveSize negative", Record(run_file="setup.exe", archive_size=-5)),
    Lie("ArchiveSize beyond the stream",
        Record(run_file="setup.exe", archive_size=len(ARCHIVE) + 1), box="Error"),
    # The end record is cut off: no archive is found in the first ArchiveSize bytes.
    Lie("ArchiveSize short of the stream",
        Record(run_file="setup.exe", archive_size=len(ARCHIVE) - 10), box="Error"),
    Lie("directory listed backwards", Record(run_file="setup.exe"),
        archive=listed_backwards(ARCHIVE)),
    Lie("run file missing", Record(run_file="install.exe")),
]


class LyingRecords(unittest.TestCase):
    def test_with_the_option_each_ends_as_without_it_and_makes_no_archive_file(self):
        for arch in arches():
            for lie in LIES:
                outcomes = {}
                for option in (False, True):
                    with self.subTest(arch=arch, case=str(lie), option=option):
                        # One folder for both runs, so that the boxes name the same paths.
                        workdir = work_folder(f"nofile-lie-{arch}-{lie.case}")
                        exe = stage_stub(arch, lie.record.to_bytes(), zlib_payload(lie.archive),
                                         workdir, options=launch_options(
                                             OPTION_NO_ARCHIVE_FILE) if option else None)
                        with CreatedNames(workdir) as created:
                            result = run_exe(exe, ["/test"])
                        info = f"{result.describe()}\ncreated {created.names}"
                        outcomes[option] = [(b.text, b.caption) for b in result.boxes]
                        self.assertEqual(result.exit_code, 0, info)
                        self.assertEqual(result.shell_calls, [], info)
                        self.assertEqual(result.files, [], info)
                        self.assertEqual(result.temp_files, [], info)
                        self.assertEqual("Setup" in created.names, not option, info)
                        if lie.box is None:
                            self.assertEqual(result.boxes, [], info)
                        else:
                            self.assertEqual([(b.caption, b.flags) for b in result.boxes],
                                             [(lie.box, MB_ICONERROR)], info)
                with self.subTest(arch=arch, case=str(lie), compared=True):
                    self.assertEqual(outcomes.get(True), outcomes.get(False))


if __name__ == "__main__":
    unittest.main()
