"""The keep-archive ending: a record that asks for no unpacking (Unpack off, or no run file
with UnpackWithoutRunFile off) makes the stub write the archive file beside itself, named
after it without its last extension, and open that folder in Explorer, in test mode too.
The file holds ArchiveSize bytes of the inflated stream (the whole stream for 0). Where that
name is taken, by a file or a folder, the archive takes the next free Setup.archive.N. The
launch option that unpacks without an archive file changes none of this: where nothing is
unpacked, the archive file is what the run makes."""

from __future__ import annotations

import dataclasses
import unittest

from fixtures_unpack.archives import archive_of
from harness import (MB_ICONERROR, OPTION_NO_ARCHIVE_FILE, Record, ShellCall, arches,
                     launch_options, run_exe, stage_stub, run_stub, windows_path, work_folder,
                     zlib_payload)

ARCHIVE = archive_of("small", {
    "setup.exe": b"MZ" + bytes(range(256)) * 8,
    "docs/readme.txt": b"Read me.\r\n",
}).data


@dataclasses.dataclass(frozen=True)
class Keep:
    case: str
    record: Record
    args: list[str] = dataclasses.field(default_factory=list)
    exe_name: str = "Setup.exe"
    archive_file: str = "Setup"
    content: bytes = ARCHIVE

    def __str__(self) -> str:
        return self.case


KEEPS = [
    Keep("Unpack off", Record(unpack=0, run_file="setup.exe")),
    Keep("Unpack off, test mode", Record(unpack=0, run_file="setup.exe"), ["/test"]),
    Keep("Unpack off, UnpackWithoutRunFile on",
         Record(unpack=0, unpack_without_run_file=1)),
    Keep("no run file, UnpackWithoutRunFile off", Record(run_file="")),
    Keep("no run file, UnpackWithoutRunFile off, test mode", Record(run_file=""), ["/test"]),
    Keep("ArchiveSize exact", Record(unpack=0, archive_size=len(ARCHIVE))),
    Keep("ArchiveSize negative", Record(unpack=0, archive_size=-1)),
    # What the stream holds beyond ArchiveSize is not written.
    Keep("ArchiveSize short of the stream", Record(unpack=0, archive_size=len(ARCHIVE) - 100),
         content=ARCHIVE[:-100]),
    Keep("two extensions", Record(unpack=0), exe_name="Setup.en.exe",
         archive_file="Setup.en"),
]


class KeepArchive(unittest.TestCase):
    def test_archive_file_stays_and_explorer_shows_its_folder(self):
        for arch in arches():
            for row, options in ((r, o) for r in KEEPS
                                 for o in (None, launch_options(OPTION_NO_ARCHIVE_FILE))):
                with self.subTest(arch=arch, case=str(row), options=options):
                    workdir = work_folder(f"keep-{arch}-{row.case}-{options is not None}")
                    result = run_stub(arch, row.record.to_bytes(), zlib_payload(ARCHIVE),
                                      row.args, workdir, exe_name=row.exe_name,
                                      options=options)
                    info = result.describe()
                    self.assertEqual(result.boxes, [], info)
                    self.assertEqual(result.shell_calls, [ShellCall(
                        "ShellExecuteW", "explore", windows_path(workdir) + "\\", None, None,
                        5)], info)
                    self.assertEqual(result.files, [row.archive_file], info)
                    self.assertEqual((workdir / row.archive_file).read_bytes(), row.content,
                                     info)
                    self.assertEqual(result.temp_files, [], info)
                    self.assertEqual(result.exit_code, 0, info)

    def test_a_name_taken_by_the_users_own_is_left_alone(self):
        # A file of the archive's name (Setup beside Setup.exe, as downloads folders hold),
        # a folder, a read-only file: each stays as it was, and the archive goes to the next
        # free name of the launcher's own form, in the folder Explorer shows.
        notes = b"the user's own notes" * 1000
        cases = [("file", ["Setup"]), ("folder", ["Setup/", "Setup/mine.txt"]),
                 ("read-only", ["Setup"])]
        for arch in arches():
            for case, users in cases:
                with self.subTest(arch=arch, case=case):
                    workdir = work_folder(f"keep-{arch}-taken-{case}")
                    exe = stage_stub(arch, Record(unpack=0).to_bytes(), zlib_payload(ARCHIVE),
                                     workdir)
                    mine = workdir / "Setup" / "mine.txt" if case == "folder" else workdir / "Setup"
                    mine.parent.mkdir(exist_ok=True)
                    mine.write_bytes(notes)
                    if case == "read-only":
                        mine.chmod(0o444)
                    result = run_exe(exe, [])
                    info = result.describe()
                    self.assertEqual(result.boxes, [], info)
                    self.assertEqual(result.shell_calls, [ShellCall(
                        "ShellExecuteW", "explore", windows_path(workdir) + "\\", None, None,
                        5)], info)
                    self.assertEqual(result.files, sorted(users + ["Setup.archive.1"]), info)
                    self.assertEqual((workdir / "Setup.archive.1").read_bytes(), ARCHIVE, info)
                    self.assertEqual(mine.read_bytes(), notes, info)

    def test_stub_without_extension_is_not_written_over(self):
        # The archive file's name is the stub's own path, open while it runs: the archive
        # goes to the next free name, and the stub stays whole.
        for arch in arches():
            with self.subTest(arch=arch):
                workdir = work_folder(f"keep-{arch}-no-extension")
                result = run_stub(arch, Record(unpack=0).to_bytes(), zlib_payload(ARCHIVE),
                                  [], workdir, exe_name="Setup")
                info = result.describe()
                self.assertEqual(result.boxes, [], info)
                self.assertEqual([c.verb for c in result.shell_calls], ["explore"], info)
                self.assertEqual(result.files, ["Setup.archive.1"], info)
                self.assertEqual((workdir / "Setup.archive.1").read_bytes(), ARCHIVE, info)
                self.assertEqual((workdir / "Setup").read_bytes()[:2], b"MZ", info)


if __name__ == "__main__":
    unittest.main()
