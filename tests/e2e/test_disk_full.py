"""A full disk, end to end: a small tmpfs linked into the prefix as a drive holds Setup.exe.
An archive larger than the free space, and an archive whose entries run out of space while
they are extracted, each end in one box captioned "Error" that names the file and gives
the system's text for the full disk; nothing is started, no Explorer window opens, and what
the run wrote is gone again: the drive holds Setup.exe alone, with its space free again. With
the launch option that writes no archive file, the entries run out of space instead, and the
drive is left as clean.

Mounting needs the right to mount; where the machine does not give it, the cases are
skipped with the reason."""

import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

from harness import (MB_ICONERROR, OPTION_NO_ARCHIVE_FILE, Box, Record, arches, image_range,
                     launch_options, make_zip, parse_trace, stage_stub, wine_prefix, work_folder,
                     zlib_payload)

DRIVES = {"x86": "q:", "x64": "r:"}  # the two builds share the prefix and may run at once
SIZE = "1m"
DISK_FULL = "Disk full"  # the system's text for ERROR_DISK_FULL in Wine's prefix
ZEROS = bytes(3 * 1024 * 1024)  # far more than the drive holds, and compresses to little


class SmallDrive:
    """A tmpfs of SIZE mounted in the work folder and linked into the prefix as a drive."""

    def __init__(self, arch: str):
        self.mount = work_folder(f"diskfull-{arch}-drive")
        self.link = wine_prefix() / "dosdevices" / DRIVES[arch]
        self.letter = DRIVES[arch].upper()

    def __enter__(self) -> "SmallDrive":
        self.mount.mkdir(parents=True, exist_ok=True)
        try:
            # A drive an interrupted run left mounted goes first.
            subprocess.run(["umount", str(self.mount)], capture_output=True, check=False)
            proc = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={SIZE}", "tmpfs",
                                   str(self.mount)], capture_output=True, text=True,
                                  check=False)
            refusal = proc.stderr.strip() if proc.returncode != 0 else None
        except OSError as error:
            refusal = str(error)
        if refusal is not None:
            raise unittest.SkipTest(f"cannot mount a tmpfs here: {refusal}")
        self.link.unlink(missing_ok=True)
        self.link.symlink_to(self.mount)
        return self

    def __exit__(self, *exc) -> None:
        self.link.unlink(missing_ok=True)
        if subprocess.run(["umount", str(self.mount)], capture_output=True).returncode:
            subprocess.run(["umount", "-l", str(self.mount)], capture_output=True)

    def put(self, exe: Path) -> str:
        """Copies exe to the drive's root as Setup.exe; its Windows path."""
        shutil.copyfile(exe, self.mount / "Setup.exe")
        return f"{self.letter}\\Setup.exe"


def run_on_drive(drive: SmallDrive, windows_exe: str):
    """Runs the stub from the drive through run_cmdline: exit code and the stub's calls."""
    env = dict(os.environ, SFX_WINEDEBUG="+relay")
    with tempfile.TemporaryFile() as err:
        proc = subprocess.run([os.environ["SFX_WINE_RUN"], os.environ["SFX_E2E_RUN"],
                               windows_exe, f'"{windows_exe}"'], cwd=drive.mount.parent,
                              env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=err, timeout=300, check=False)
        err.seek(0)
        stderr = err.read().decode("utf-8", "replace")
    return proc.returncode, parse_trace(stderr, image_range(drive.mount / "Setup.exe"))


class DiskFull(unittest.TestCase):
    # (case, archive, the file the box names: as packed by default, with no archive file)
    CASES = [
        # The archive file itself is larger than the free space; without one, its entry.
        ("archive larger than the free space",
         make_zip({"setup.exe": b"MZ", "big.bin": ZEROS}, zipfile.ZIP_STORED), "{drive}\\Setup",
         "{drive}\\Setup.0\\big.bin"),
        # The archive file fits; its deflated entry does not.
        ("extraction runs out of space",
         make_zip({"setup.exe": b"MZ", "data/big.bin": ZEROS}, zipfile.ZIP_DEFLATED),
         "{drive}\\Setup.0\\data\\big.bin", "{drive}\\Setup.0\\data\\big.bin"),
    ]

    def test_a_full_disk_ends_in_one_box_naming_the_file(self):
        for arch in arches():
            for (case, archive, *files), option in (
                    (c, o) for c in self.CASES for o in (False, True)):
                file = files[option]
                with self.subTest(arch=arch, case=case, no_archive_file=option):
                    staged = stage_stub(arch, Record(run_file="setup.exe").to_bytes(),
                                        zlib_payload(archive), work_folder(f"diskfull-{arch}"),
                                        options=launch_options(OPTION_NO_ARCHIVE_FILE)
                                        if option else None)
                    with SmallDrive(arch) as drive:
                        exe = drive.put(staged)
                        code, trace = run_on_drive(drive, exe)
                        info = "\n".join(trace.lines)
                        path = file.format(drive=drive.letter)
                        self.assertEqual(trace.boxes, [Box(
                            f'Cannot write file "{path}". {DISK_FULL}', "Error",
                            MB_ICONERROR)], info)
                        self.assertEqual(trace.shell_calls, [], info)
                        self.assertEqual(code, 0, info)
                        left = sorted(p.relative_to(drive.mount).as_posix()
                                      for p in drive.mount.rglob("*"))
                        self.assertEqual(left, ["Setup.exe"], info)


if __name__ == "__main__":
    unittest.main()
