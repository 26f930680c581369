"""The working folder's fall-back: when no file can be created beside the stub (a read-only
share, a write-protected medium), the archive file and the extraction folder go to the
user's temporary folder instead, and the stub's own folder is left as it was.

The folder is made unwritable from Linux. Its permissions alone do not stop root, and Wine
running as root then writes there as before; the immutable attribute (chattr +i) stops root
too. Without either the cases are skipped with the reason."""

from __future__ import annotations

import dataclasses
import os
import shutil
import subprocess
import unittest
from pathlib import Path

from fixtures_unpack.archives import archive_of
from fixtures_unpack.tree import tree_problems
from harness import Record, ShellCall, _temp_folders, arches, run_exe, stage_stub, work_folder, zlib_payload

ARCHIVE = archive_of("small", {
    "setup.exe": b"MZ" + bytes(range(256)) * 8,
    "docs/": b"",
    "docs/readme.txt": b"Read me.\r\n",
})


def can_create_in(folder: Path) -> bool:
    probe = folder / "probe.tmp"
    try:
        probe.write_bytes(b"")
    except OSError:
        return False
    probe.unlink()
    return True


def make_unwritable(folder: Path) -> str | None:
    """Makes folder refuse new files; returns why it cannot be done, or None."""
    os.chmod(folder, 0o555)
    if not can_create_in(folder):
        return None
    if shutil.which("chattr") is None:
        return "the folder's permissions do not stop this user (root) and chattr is missing"
    proc = subprocess.run(["chattr", "+i", str(folder)], capture_output=True, text=True)
    if proc.returncode != 0:
        return ("the folder's permissions do not stop this user (root), and chattr +i "
                f"failed: {proc.stderr.strip()}")
    if can_create_in(folder):
        return "neither the folder's permissions nor chattr +i stop this user"
    return None


def make_writable(folder: Path) -> None:
    if shutil.which("chattr") is not None:
        subprocess.run(["chattr", "-i", str(folder)], capture_output=True)
    if folder.exists():
        os.chmod(folder, 0o755)


@dataclasses.dataclass(frozen=True)
class FallBack:
    case: str
    record: Record
    args: list[str]
    explored: str | None  # the folder Explorer opens, relative to the temporary folder

    def __str__(self) -> str:
        return self.case


FALL_BACKS = [
    FallBack("unpacked with nothing to run", Record(unpack_without_run_file=1), [], "{stem}.0\\"),
    FallBack("archive kept", Record(unpack=0), [], ""),
    FallBack("test mode", Record(run_file="setup.exe"), ["/test"], None),
]


class WorkFolderFallBack(unittest.TestCase):
    def setUp(self):
        temps = _temp_folders()
        self.assertEqual(len(temps), 1, f"the prefix's temporary folders: {temps}")
        self.temp = temps[0]
        # Wine's temporary folder for the prefix's user, as GetTempPathW gives it.
        self.temp_windows = f"C:\\users\\{self.temp.parent.name}\\Temp\\"

    def clear_temp(self, stem: str) -> None:
        for item in self.temp.iterdir():
            if item.name.lower().startswith(stem.lower()):
                shutil.rmtree(item) if item.is_dir() else item.unlink()

    def test_unwritable_folder_falls_back_to_the_temporary_folder(self):
        for arch in arches():
            for row in FALL_BACKS:
                with self.subTest(arch=arch, case=str(row)):
                    self.check(arch, row)

    def check(self, arch: str, row: FallBack):
        # The temporary folder is shared by the x86 and x64 runs: a name of each its own.
        stem = f"Fallback-{arch}"
        workdir = work_folder(f"workfolder-{arch}-{row.case}")
        make_writable(workdir)
        exe = stage_stub(arch, row.record.to_bytes(), zlib_payload(ARCHIVE.data), workdir,
                         exe_name=f"{stem}.exe")
        self.clear_temp(stem)
        try:
            reason = make_unwritable(workdir)
            if reason:
                self.skipTest(reason)
            result = run_exe(exe, row.args)
        finally:
            make_writable(workdir)
        try:
            self.check_result(result, row, stem)
        finally:
            self.clear_temp(stem)

    def check_result(self, result, row: FallBack, stem: str):
        info = result.describe()
        self.assertEqual(result.boxes, [], info)
        self.assertEqual(result.exit_code, 0, info)
        self.assertEqual(result.files, [], info)  # nothing beside the stub
        if row.explored is None:
            self.assertEqual(result.shell_calls, [], info)
            self.assertEqual(result.temp_files, [], info)
            return
        explored = self.temp_windows + row.explored.format(stem=stem)
        self.assertEqual(result.shell_calls,
                         [ShellCall("ShellExecuteW", "explore", explored, None, None, 5)], info)
        if row.record.unpack:
            self.assertEqual(result.temp_files, ARCHIVE.listing(f"Temp/{stem}.0"), info)
            self.assertEqual(tree_problems(self.temp / f"{stem}.0", ARCHIVE), [], info)
        else:
            self.assertEqual(result.temp_files, [f"Temp/{stem}"], info)
            self.assertEqual((self.temp / stem).read_bytes(), ARCHIVE.data, info)


if __name__ == "__main__":
    unittest.main()
