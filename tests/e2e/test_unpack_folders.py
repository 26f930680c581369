"""The numbered extraction folder beside the stub: folders that earlier runs left count as
taken and stay untouched, numbers are not remembered, and a plain file bearing the first
candidate's name ends the run with the "Cant' create " failure."""

from __future__ import annotations

import dataclasses
import unittest

from fixtures_unpack.archives import archive_of
from fixtures_unpack.tree import tree_problems
from harness import (MB_ICONERROR, Record, ShellCall, arches, run_exe, stage_stub, windows_path,
                     work_folder, zlib_payload)

ARCHIVE = archive_of("small", {
    "setup.exe": b"MZ" + bytes(range(256)) * 8,
    "docs/": b"",
    "docs/readme.txt": b"Read me.\r\n",
})
LEFT_BEHIND = b"left by an earlier run\r\n"


@dataclasses.dataclass(frozen=True)
class Numbering:
    case: str
    taken: list[str]  # folders there before the run, each holding left.txt
    used: str | None  # the folder the run unpacks into
    test_mode: bool = False

    def __str__(self) -> str:
        return self.case


NUMBERINGS = [
    Numbering("Setup.0 taken", ["Setup.0"], "Setup.1"),
    Numbering("Setup.0 to Setup.4 taken", [f"Setup.{n}" for n in range(5)], "Setup.5"),
    Numbering("only Setup.1 taken", ["Setup.1"], "Setup.0"),
    Numbering("Setup.00 is not Setup.0", ["Setup.00"], "Setup.0"),
    # Test mode removes the folder it made, and only that one.
    Numbering("test mode, Setup.0 taken", ["Setup.0"], None, test_mode=True),
]


def left_behind(taken: list[str]) -> list[str]:
    return [entry for name in taken for entry in (f"{name}/", f"{name}/left.txt")]


class NumberedFolders(unittest.TestCase):
    def test_taken_numbers_are_passed_over(self):
        for arch in arches():
            for row in NUMBERINGS:
                with self.subTest(arch=arch, case=str(row)):
                    self.check(arch, row)

    def check(self, arch: str, row: Numbering):
        workdir = work_folder(f"folders-{arch}-{row.case}")
        record = (Record(run_file="setup.exe") if row.test_mode else
                  Record(unpack_without_run_file=1))
        exe = stage_stub(arch, record.to_bytes(), zlib_payload(ARCHIVE.data), workdir)
        for name in row.taken:
            (workdir / name).mkdir()
            (workdir / name / "left.txt").write_bytes(LEFT_BEHIND)
        result = run_exe(exe, ["/test"] if row.test_mode else [])
        info = result.describe()
        self.assertEqual(result.boxes, [], info)
        self.assertEqual(result.exit_code, 0, info)
        for name in row.taken:
            self.assertEqual((workdir / name / "left.txt").read_bytes(), LEFT_BEHIND, info)
        if row.test_mode:
            self.assertEqual(result.shell_calls, [], info)
            self.assertEqual(result.files, left_behind(row.taken), info)
            return
        folder = windows_path(workdir / row.used) + "\\"
        self.assertEqual(result.shell_calls,
                         [ShellCall("ShellExecuteW", "explore", folder, None, None, 5)], info)
        self.assertEqual(result.files,
                         sorted(left_behind(row.taken) + ARCHIVE.listing(row.used)), info)
        self.assertEqual(tree_problems(workdir / row.used, ARCHIVE), [], info)

    def test_plain_file_named_like_the_folder_fails(self):
        # A file is not passed over as taken: creating the folder fails, the box names the
        # folder, and the archive file stays. The host's text follows one blank.
        for arch in arches():
            for args in ([], ["/test"]):
                with self.subTest(arch=arch, args=args):
                    workdir = work_folder(f"folders-{arch}-file-{len(args)}")
                    exe = stage_stub(arch, Record(run_file="setup.exe").to_bytes(),
                                     zlib_payload(ARCHIVE.data), workdir)
                    (workdir / "Setup.0").write_bytes(LEFT_BEHIND)
                    result = run_exe(exe, args)
                    info = result.describe()
                    self.assertEqual(len(result.boxes), 1, info)
                    box = result.boxes[0]
                    prefix = f"Cant' create {windows_path(workdir / 'Setup.0')} "
                    self.assertEqual((box.caption, box.flags), ("Error", MB_ICONERROR), info)
                    self.assertTrue(box.text.startswith(prefix), info)
                    reason = box.text[len(prefix):]
                    self.assertNotEqual(reason.strip(), "", info)
                    self.assertFalse(reason.endswith((".", "\n", " ")), info)
                    self.assertEqual(result.shell_calls, [], info)
                    # The failed run's archive file goes; the file in the way stays.
                    self.assertEqual(result.files, ["Setup.0"], info)
                    self.assertEqual((workdir / "Setup.0").read_bytes(), LEFT_BEHIND, info)
                    self.assertEqual(result.exit_code, 0, info)


if __name__ == "__main__":
    unittest.main()
