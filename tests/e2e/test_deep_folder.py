"""A Setup.exe in a folder whose Windows path is over 300 characters, with a user's files
at the paths a buffer of 261 units cuts the executable's path to (260 units as Windows cuts
it, 261 as Wine does): the setup program runs from a Setup.0 the launcher made where it
can work (not beside a cut name), the folder goes afterwards, and the user's files and the
folders around them stay as they were.

Runs on the x86 stub only: Wine 8 cannot start a 64-bit program from a folder this deep.
The code that finds the path is shared by both stubs; the unit tests cover it."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import (Record, arches, image_range, make_zip, parse_trace, stage_stub,
                     windows_path, wine_prefix, work_folder, zlib_payload)

CUT = 261  # the buffer of GetModuleFileNameW's first call


def unix_path(windows: str) -> Path:
    """The Linux path of a Windows path on Wine's Z: drive."""
    assert windows.startswith("Z:\\"), windows
    return Path(windows[2:].replace("\\", "/"))


def listing(folder: Path) -> list[str]:
    return sorted(p.name for p in folder.iterdir())


def run_deep_exe(exe: Path, cwd: Path):
    """Starts exe by its Linux path: Wine's CreateProcessW, which the harness's starter
    uses, finds no program whose path passes 260 characters, while Wine's loader started
    from a short folder does. The exit code and the trace of the stub's own calls."""
    env = dict(os.environ, SFX_WINEDEBUG="+relay")
    with tempfile.TemporaryFile() as err:
        proc = subprocess.run([os.environ["SFX_WINE_RUN"], str(exe)], cwd=cwd, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=err, timeout=300, check=False)
        err.seek(0)
        stderr = err.read().decode("utf-8", "replace")
    return proc.returncode, parse_trace(stderr, image_range(exe))


class DeepFolder(unittest.TestCase):
    def test_runs_from_a_deep_folder_and_leaves_what_a_cut_path_names(self):
        for arch in arches():
            with self.subTest(arch=arch):
                if arch != "x86":
                    self.skipTest("Wine 8 cannot start a 64-bit program from a folder "
                                  "whose path passes 260 characters")
                self.run_deep(arch)

    @staticmethod
    def temp_items(stem: str) -> list[str]:
        """The items named after stem in the prefix's temporary folders."""
        return sorted(str(p) for p in (wine_prefix() / "drive_c/users").glob(f"*/Temp/{stem}*"))

    def run_deep(self, arch: str):
        # The run works in the prefix's temporary folder, which cases running in parallel
        # share and watch for items named after their own Setup.exe: a name of its own.
        stem = f"Deep-{arch}"
        root = work_folder(f"deep-{arch}")
        shutil.rmtree(root, ignore_errors=True)
        for pad in range(4):  # the cuts fall inside a name, whatever the work folder's length
            folder = root / ("dir_1_" + "z" * (44 + pad))
            for n in range(2, 7):
                folder = folder / (f"dir_{n}_" + "z" * 44)
            folder = folder / "dir_7_zzzzzzzzzzzzzzz"
            exe_windows = windows_path(folder / f"{stem}.exe")
            if "\\" not in exe_windows[CUT - 2:CUT + 1]:
                break
        self.assertGreater(len(windows_path(folder)), 300)
        folder.mkdir(parents=True)

        record_file = root / "record.txt"
        config = f"record={windows_path(record_file)}\r\n".encode()
        entries = {"setup.exe": Path(os.environ["SFX_E2E_TESTSETUP"]).read_bytes(),
                   "testsetup.cfg": config}
        # Made in a short folder (the resource calls need no deep path), then moved in.
        staged = stage_stub(arch, Record(run_file="setup.exe").to_bytes(),
                            zlib_payload(make_zip(entries)), root / "staging")
        exe = folder / f"{stem}.exe"
        shutil.move(staged, exe)
        shutil.rmtree(root / "staging")

        self.assertEqual(windows_path(exe), exe_windows)
        users = {}
        for cut in (CUT - 1, CUT):
            path = unix_path(exe_windows[:cut])
            path.write_bytes(f"the user's file at {cut} units".encode())
            users[path] = path.read_bytes()
        around = {p.parent: listing(p.parent) for p in users}

        temp_before = self.temp_items(stem)
        code, trace = run_deep_exe(exe, root)
        info = "\n".join(trace.lines)
        self.assertEqual(trace.boxes, [], info)
        self.assertEqual(code, 0, info)
        record = record_file.read_text("utf-8").splitlines() if record_file.exists() else []
        started = [line.split("=", 1)[1] for line in record if line.startswith("exe=")]
        self.assertEqual(len(started), 1, f"{record}\n{info}")
        # The deep folder cannot be probed: the run works in the temporary folder.
        self.assertTrue(started[0].lower().endswith(f"\\temp\\{stem.lower()}.0\\setup.exe"),
                        started)
        self.assertEqual(self.temp_items(stem), temp_before, info)  # the .0 folder removed
        self.assertEqual(listing(folder), [f"{stem}.exe"], info)
        for path, content in users.items():
            self.assertEqual(path.read_bytes(), content, path)
        for parent, names in around.items():
            self.assertEqual(listing(parent), names, parent)


if __name__ == "__main__":
    unittest.main()
