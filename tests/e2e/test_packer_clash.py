"""Two entries whose names differ only in the case of a letter past ASCII ("Ü.txt", "ü.txt")
land on one file on Windows. sfxpack build refuses such an archive; made anyway with the
raw attach command, sfxpack verify reports it, and the stub run under Wine shows why: the
later entry replaces the earlier one, so the folder holds one file where the archive lists
two."""

from __future__ import annotations

import shutil
import subprocess
import unittest

from harness import (Record, ShellCall, arches, make_zip, run_exe, stub_path, windows_path,
                     work_folder, zlib_payload)
from test_unpack_packed import sfxpack

CLASH = ('entries "Ü.txt" and "ü.txt" land on one path: "Ü.txt" and "ü.txt" differ only in '
         'letter case, which Windows ignores')
NO_RUN_FILE = ('warning: no run file: the launcher unpacks the archive into a folder and opens '
               'it in Explorer; it starts no setup program')


class CasePairClash(unittest.TestCase):
    def test_refused_by_build_and_reported_by_verify(self):
        packer = sfxpack()
        archive = make_zip({"Ü.txt": b"upper", "ü.txt": b"lower"})  # flagged UTF-8
        for arch in arches():
            with self.subTest(arch=arch):
                self.check(packer, arch, archive)

    def check(self, packer, arch: str, archive: bytes):
        workdir = work_folder(f"packer-clash-{arch}")
        if workdir.exists():
            shutil.rmtree(workdir)
        workdir.mkdir(parents=True)
        source = workdir / "in.zip"
        source.write_bytes(archive)
        out = workdir / "Setup.exe"

        built = subprocess.run(
            [str(packer), "build", "--unpack-without-run-file", "--stub", str(stub_path(arch)),
             "--out", str(out), str(source)], capture_output=True, text=True)
        self.assertEqual((built.returncode, built.stderr), (1, f"sfxpack: {CLASH}\n"))
        self.assertFalse(out.exists())

        record = workdir / "record.bin"
        record.write_bytes(Record(archive_size=len(archive), archive_name="in.zip",
                                  unpack_without_run_file=1).to_bytes())
        zipdata = workdir / "zipdata.bin"
        zipdata.write_bytes(zlib_payload(archive))
        raw = workdir / "run" / "Setup.exe"
        raw.parent.mkdir()
        attached = subprocess.run(
            [str(packer), "attach", "--stub", str(stub_path(arch)), "--record", str(record),
             "--zipdata", str(zipdata), "--out", str(raw)], capture_output=True, text=True)
        self.assertEqual(attached.returncode, 0, attached.stderr)

        verified = subprocess.run([str(packer), "verify", str(raw)], capture_output=True,
                                  text=True)
        self.assertEqual((verified.returncode, verified.stdout),
                         (1, f"{raw}: {NO_RUN_FILE}\n{raw}: {CLASH}\n"))

        result = run_exe(raw, [])
        info = result.describe()
        self.assertEqual(result.boxes, [], info)
        folder = windows_path(raw.parent / "Setup.0") + "\\"
        self.assertEqual(result.shell_calls,
                         [ShellCall("ShellExecuteW", "explore", folder, None, None, 5)], info)
        self.assertEqual(result.files, ["Setup.0/", "Setup.0/Ü.txt"], info)
        self.assertEqual((raw.parent / "Setup.0" / "Ü.txt").read_bytes(), b"lower", info)


if __name__ == "__main__":
    unittest.main()
