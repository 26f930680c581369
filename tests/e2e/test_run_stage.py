"""The elevated run, end to end: the stub starts our test setup program (packed as the run
file), waits for it, and removes the extraction folder; a run file the shell cannot start
gives the fall-back box and Explorer instead.

The test setup program (tests/e2e/testsetup) reads testsetup.cfg beside itself and appends
key=value lines to a record file outside the work folder: ran, exe, cwd, show, argc, arg,
child, end."""

import os
import unittest
from pathlib import Path

from harness import (MB_ICONERROR, Box, Record, ShellCall, arches, make_zip, run_stub,
                     windows_path, work_folder, zlib_payload)


def testsetup_bytes() -> bytes:
    return Path(os.environ["SFX_E2E_TESTSETUP"]).read_bytes()


def config(record: Path, **settings) -> bytes:
    lines = [f"record={windows_path(record)}"]
    lines += [f"{key}={value}" for key, value in settings.items()]
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")


def read_record(record: Path) -> list[tuple[str, str]]:
    if not record.exists():
        return []
    lines = record.read_text("utf-8").splitlines()
    return [tuple(line.split("=", 1)) for line in lines if "=" in line]


def values(record: list[tuple[str, str]], key: str) -> list[str]:
    return [value for k, value in record if k == key]


class RunStage(unittest.TestCase):
    def run_case(self, arch: str, case: str, entries: dict[str, bytes], run_file: str):
        """Runs a stub whose archive holds entries; returns the result, the work folder
        and the record the test setup program wrote."""
        workdir = work_folder(f"run-{arch}-{case}")
        record_dir = work_folder(f"run-{arch}-{case}-record")
        record_dir.mkdir(parents=True, exist_ok=True)
        record = record_dir / "record.txt"
        record.unlink(missing_ok=True)
        entries = {name: data(record) if callable(data) else data
                   for name, data in entries.items()}
        result = run_stub(arch, Record(run_file=run_file).to_bytes(),
                          zlib_payload(make_zip(entries)), [], workdir)
        return result, workdir, read_record(record)

    def assert_quiet_run(self, result, info):
        self.assertEqual(result.boxes, [], info)
        self.assertEqual([c.function for c in result.shell_calls], ["ShellExecuteExW"], info)
        self.assertEqual(result.exit_code, 0, info)

    def test_waits_for_the_setup_program_then_removes_the_folder(self):
        # The program sleeps before it ends: its last line is written before the stub
        # returns only if the stub waited for it.
        for arch in arches():
            with self.subTest(arch=arch):
                result, workdir, record = self.run_case(arch, "waits", {
                    "setup.exe": testsetup_bytes(),
                    "testsetup.cfg": lambda r: config(r, sleep_ms=2000),
                    "data/readme.txt": b"read me\r\n",
                }, "setup.exe")
                info = f"{result.describe()}\nrecord {record}"
                self.assert_quiet_run(result, info)
                folder = windows_path(workdir / "Setup.0")
                self.assertEqual(values(record, "exe"), [folder + "\\setup.exe"], info)
                self.assertEqual(values(record, "cwd"), [folder], info)
                self.assertEqual(values(record, "show"), ["5"], info)
                self.assertEqual(values(record, "argc"), ["0"], info)
                self.assertEqual(values(record, "end"), ["0"], info)
                self.assertEqual(result.files, [], info)

    def test_run_file_in_a_sub_folder_starts_in_its_own_folder(self):
        # The record's '/' is '\\' in the path the setup program is started by and sees.
        for arch in arches():
            with self.subTest(arch=arch):
                result, workdir, record = self.run_case(arch, "subfolder", {
                    "bin/setup.exe": testsetup_bytes(),
                    "bin/testsetup.cfg": config,
                }, "bin/setup.exe")
                info = f"{result.describe()}\nrecord {record}"
                self.assert_quiet_run(result, info)
                folder = windows_path(workdir / "Setup.0")
                self.assertEqual([e.lower() for e in values(record, "exe")],
                                 [(folder + "\\bin\\setup.exe").lower()], info)
                self.assertEqual(values(record, "cwd"), [folder + "\\bin"], info)
                self.assertEqual(values(record, "end"), ["0"], info)
                self.assertEqual(result.files, [], info)

    def test_setup_program_exit_code_changes_nothing(self):
        for arch in arches():
            for code in (1, 1603):
                with self.subTest(arch=arch, code=code):
                    result, _, record = self.run_case(arch, f"exit{code}", {
                        "setup.exe": testsetup_bytes(),
                        "testsetup.cfg": lambda r, code=code: config(r, exit=code),
                    }, "setup.exe")
                    info = f"{result.describe()}\nrecord {record}"
                    self.assert_quiet_run(result, info)
                    self.assertEqual(values(record, "end"), [str(code)], info)
                    self.assertEqual(result.files, [], info)

    def test_run_file_the_shell_cannot_start_falls_back_to_explorer(self):
        # An extension without an association: the shell reports failure.
        for arch in arches():
            with self.subTest(arch=arch):
                result, workdir, _ = self.run_case(arch, "cannot-start", {
                    "setup.xyz": b"not a program",
                    "docs/readme.txt": b"read me\r\n",
                }, "setup.xyz")
                info = result.describe()
                folder = windows_path(workdir / "Setup.0") + "\\"
                # Without SEE_MASK_FLAG_NO_UI the shell may say why in a box of its own
                # (Wine: "There is no Windows program configured..."); the launcher's box
                # follows it.
                self.assertEqual(result.boxes, [Box(
                    f"Can't execute {folder}setup.xyz, you can execute it yourself.",
                    "Error", MB_ICONERROR)], info)
                self.assertEqual(result.shell_calls, [
                    ShellCall("ShellExecuteExW"),
                    ShellCall("ShellExecuteW", "explore", folder, None, None, 5)], info)
                self.assertEqual(result.files, ["Setup.0/", "Setup.0/docs/",
                                                "Setup.0/docs/readme.txt",
                                                "Setup.0/setup.xyz"], info)
                self.assertEqual(result.exit_code, 0, info)

    def test_file_held_by_a_child_process_stays_without_a_message(self):
        # The setup program starts a child that holds data/held.txt open, and ends; the
        # stub waits only for the setup program, and the held file cannot be deleted.
        for arch in arches():
            with self.subTest(arch=arch):
                result, _, record = self.run_case(arch, "child-holds", {
                    "setup.exe": testsetup_bytes(),
                    "testsetup.cfg": lambda r: config(r, child_hold="data\\held.txt",
                                                      child_ms=15000),
                    "data/held.txt": b"in use\r\n",
                    "data/free.txt": b"not in use\r\n",
                }, "setup.exe")
                info = f"{result.describe()}\nrecord {record}"
                self.assert_quiet_run(result, info)
                self.assertEqual(len(values(record, "child")), 1, info)
                self.assertEqual(values(record, "end"), ["0"], info)
                self.assertEqual(result.files,
                                 ["Setup.0/", "Setup.0/data/", "Setup.0/data/held.txt"], info)


if __name__ == "__main__":
    unittest.main()
