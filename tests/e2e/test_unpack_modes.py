"""Unpacking real archives, end to end: each archive (made by Python's zipfile, by Info-ZIP's
zip, and by zip -k for MS-DOS entries) runs through test mode and through the normal-mode
ending with nothing to start. Test mode leaves nothing behind; the Explorer ending leaves the
extraction folder holding the archive's tree byte for byte, and no archive file."""

from __future__ import annotations

import dataclasses
import unittest

from fixtures_unpack.archives import DATE, Archive, ExpectedFile, archive_of, real_archives
from fixtures_unpack.tree import tree_problems
from harness import (MB_ICONERROR, Box, Record, ShellCall, arches, run_stub, windows_path,
                     work_folder, zlib_payload)


@dataclasses.dataclass(frozen=True)
class Mode:
    case: str
    args: list[str]
    run_file: str
    unpack_without_run_file: int = 0
    missing_box: bool = False  # test mode: the "Can't find" box for the run file
    explorer: bool = False  # normal mode: Explorer on the extraction folder, which stays
    only: str | None = None  # the label of the one archive the row needs

    def __str__(self) -> str:
        return self.case


MODES = [
    Mode("test, run file present", ["/test"], "bin/setup.exe"),
    Mode("test, run file in other letter case", ["/test"], "BIN/Setup.EXE"),
    # No entry bears the name: nothing to check, no message.
    Mode("test, run file no entry bears", ["/test"], "bin/missing.exe"),
    # An entry bears the name, but no file is at the path: a folder does not count, and
    # an entry with a Unicode Path field is written under that path, not its name.
    Mode("test, run file names a folder", ["/test"], "bin/", missing_box=True),
    Mode("test, run file's entry written under its Unicode Path", ["/test"], "café.txt",
         missing_box=True, only="zipfile"),
    Mode("test, no run file", ["/test"], "", unpack_without_run_file=1),
    Mode("normal, no run file", [], "", unpack_without_run_file=1, explorer=True),
    Mode("normal, run file no entry bears", [], "bin/nosuch.exe", explorer=True),
    # Written with '\' the name never matches the entry bin/setup.exe.
    Mode("normal, run file with a backslash", [], "bin\\setup.exe", explorer=True),
]


def first_of_two_spellings() -> Archive:
    """README.TXT, then readme.txt: the lookup by name finds the first both times, so its
    data is written twice under its spelling and the second entry's data never."""
    first, second = b"the first entry\r\n", b"the second entry, never written\r\n"
    data = archive_of("two spellings", {"README.TXT": first, "readme.txt": second}).data
    return Archive("two spellings", data, {"README.TXT": ExpectedFile(first, 0, DATE)},
                   frozenset())


# Archives whose tree is the point: (archive); each runs in test mode (run file setup.exe,
# which none holds) and to Explorer.
EDGE_ARCHIVES = [archive_of("no entries", {}), first_of_two_spellings()]


class UnpackModes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.archives = real_archives()

    def test_modes(self):
        for arch in arches():
            for label, archive in self.archives.items():
                for mode in [m for m in MODES if m.only in (None, label)]:
                    with self.subTest(arch=arch, archive=label, mode=str(mode)):
                        if isinstance(archive, str):
                            self.skipTest(archive)
                        self.check(arch, archive, mode)

    def check(self, arch, archive, mode):
        workdir = work_folder(f"unpack-{arch}-{archive.label}-{mode.case}")
        record = Record(run_file=mode.run_file,
                        unpack_without_run_file=mode.unpack_without_run_file)
        result = run_stub(arch, record.to_bytes(), zlib_payload(archive.data), mode.args,
                          workdir)
        info = result.describe()
        folder = windows_path(workdir / "Setup.0") + "\\"
        boxes = []
        if mode.missing_box:
            boxes = [Box(f"Can't find {folder}{mode.run_file}, you can execute it yourself.",
                         "Test ERROR", MB_ICONERROR)]
        self.assertEqual(result.boxes, boxes, info)
        self.assertEqual(result.exit_code, 0, info)
        self.assertEqual(result.temp_files, [], info)
        if not mode.explorer:
            self.assertEqual(result.shell_calls, [], info)
            self.assertEqual(result.files, [], info)
            return
        self.assertEqual(result.shell_calls,
                         [ShellCall("ShellExecuteW", "explore", folder, None, None, 5)], info)
        # The archive file Setup is gone; the folder holds the tree and nothing else.
        self.assertEqual(result.files, archive.listing("Setup.0"), info)
        self.assertEqual(tree_problems(workdir / "Setup.0", archive), [], info)

    def test_edge_archives(self):
        for arch in arches():
            for archive in EDGE_ARCHIVES:
                for mode in (Mode("test", ["/test"], "setup.exe"),
                             Mode("normal", [], "", unpack_without_run_file=1, explorer=True)):
                    with self.subTest(arch=arch, archive=archive.label, mode=str(mode)):
                        self.check(arch, archive, mode)


if __name__ == "__main__":
    unittest.main()
