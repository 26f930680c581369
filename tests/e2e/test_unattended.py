"""Setups packed with launch options, end to end: the setup program (tests/e2e/testsetup)
gets the argument text byte for byte, its exit code comes back whole (run_cmdline prints
all 32 bits), the launcher's own outcomes end with their documented codes, and unattended
runs show no box and call no Explorer (relay trace) while their text goes to the standard
error handle. A setup packed without options keeps today's boxes and exit code 0."""

import os
import shutil
import subprocess
import unittest
from pathlib import Path

from harness import (MB_ICONERROR, Box, ShellCall, arches, run_exe, stub_path, windows_path,
                     work_folder)

# The launcher's own codes, as src/format/exit_codes.h gives them.
CANCELLED, DISK_FULL, FAILURE, DAMAGED, TEST_FAILED = 1602, 112, 1603, 1620, 1619


def sfxpack() -> Path:
    return Path(os.environ["SFX_E2E_SFXPACK"])


def program_text(command_line: str) -> str:
    """What follows the program name, by the rule Windows applies to the first argument."""
    if command_line.startswith('"'):
        end = command_line.find('"', 1)
        rest = "" if end < 0 else command_line[end + 1:]
    else:
        cut = [i for i in (command_line.find(" "), command_line.find("\t")) if i >= 0]
        rest = command_line[min(cut):] if cut else ""
    return rest.lstrip(" \t")


class Packed:
    """A Setup.exe made by sfxpack from a folder holding testsetup as setup.exe."""

    def __init__(self, arch: str, case: str, options: list[str], run: str = "setup.exe",
                 cfg: dict | None = None, files: dict | None = None):
        self.root = work_folder(f"unattended-{arch}-{case}")
        if self.root.exists():
            shutil.rmtree(self.root)
        self.input = self.root / "in"
        self.input.mkdir(parents=True)
        self.record = self.root / "record.txt"
        self.stderr = self.root / "stderr.txt"
        self.exe_folder = self.root / "run"
        self.exe_folder.mkdir()
        shutil.copyfile(os.environ["SFX_E2E_TESTSETUP"], self.input / "setup.exe")
        lines = [f"record={windows_path(self.record)}"]
        lines += [f"{k}={v}" for k, v in (cfg or {}).items()]
        (self.input / "testsetup.cfg").write_text("\r\n".join(lines) + "\r\n", "utf-8")
        for name, data in (files or {}).items():
            (self.input / name).write_bytes(data)
        self.exe = self.exe_folder / "Setup.exe"
        command = [str(sfxpack()), "build", "--stub", str(stub_path(arch)), "--out",
                   str(self.exe), *options]
        if run:
            command += ["--run", run]
        subprocess.run(command + [str(self.input)], check=True, capture_output=True)

    def run(self, args: list[str], stderr: bool = False):
        self.record.unlink(missing_ok=True)
        self.stderr.unlink(missing_ok=True)
        result = run_exe(self.exe, args, self.stderr if stderr else None)
        record = self.record.read_text("utf-8").splitlines() if self.record.exists() else []
        return result, record

    def stderr_text(self) -> str:
        return self.stderr.read_bytes().decode("utf-8") if self.stderr.exists() else ""


def values(record: list[str], key: str) -> list[str]:
    return [line.split("=", 1)[1] for line in record if line.startswith(key + "=")]


class Arguments(unittest.TestCase):
    # The argument text after Setup.exe's own name; it reaches the setup program unchanged.
    CASES = [
        ("spaces", '/D="C:\\Program Files\\My App"   /x'),
        ("quotes_and_backslashes", 'a\\\\"b c" \\"d\\\\\\" e"\\\\'),
        ("empty_arguments", '"" x ""'),
        ("non_ascii", "/DIR=C:\\Programme\\Grüße\\日本語 /Ω"),
        ("long", "/L=" + "x" * 8000),
    ]

    def test_passed_byte_for_byte(self):
        for arch in arches():
            packed = Packed(arch, "args", ["--pass-arguments", "--run-arguments", "/first"])
            for name, text in self.CASES:
                with self.subTest(arch=arch, case=name):
                    result, record = packed.run([text])
                    info = f"{result.describe()}\nrecord {record[:3]}"
                    self.assertEqual(result.boxes, [], info)
                    self.assertEqual(result.exit_code, 0, info)
                    lines = values(record, "cmdline")
                    self.assertEqual(len(lines), 1, info)
                    self.assertEqual(program_text(lines[0]), "/first " + text, info)

    def test_test_switch_still_selects_test_mode(self):
        for arch in arches():
            with self.subTest(arch=arch):
                packed = Packed(arch, "testmode", ["--pass-arguments", "--exit-code"])
                result, record = packed.run(["/TEST", "/S"])
                self.assertEqual(record, [], result.describe())  # nothing was started
                self.assertEqual(result.boxes, [], result.describe())
                self.assertEqual(result.exit_code, 0, result.describe())


class ExitCodes(unittest.TestCase):
    def test_the_setup_programs_code_comes_back_whole(self):
        for arch in arches():
            for code in (0, 1602, 1603, 1618, 1641, 3010, 2**31 + 5, 2**32 - 1):
                with self.subTest(arch=arch, code=code):
                    packed = Packed(arch, f"code{code}", ["--exit-code"], cfg={"exit": code})
                    result, record = packed.run([])
                    self.assertEqual(values(record, "end"), [str(code)], result.describe())
                    self.assertEqual(result.exit_code, code, result.describe())
                    self.assertEqual(result.boxes, [], result.describe())

    def test_own_outcomes_have_their_codes(self):
        # (case, options beside --exit-code, run file, arguments, code, box caption or None)
        rows = [
            ("cannot_start", [], "readme.xyz", [], FAILURE, "Error"),
            ("test_mode_run_file_there", [], "setup.exe", ["/test"], 0, None),
        ]
        for arch in arches():
            for case, options, run, args, code, caption in rows:
                with self.subTest(arch=arch, case=case):
                    packed = Packed(arch, case, ["--exit-code", *options], run=run,
                                    files={"readme.xyz": b"not a program"})
                    result, _ = packed.run(args)
                    self.assertEqual(result.exit_code, code, result.describe())
                    self.assertEqual([b.caption for b in result.boxes],
                                     [caption] if caption else [], result.describe())

    def test_damaged_options_end_with_the_damaged_code(self):
        for arch in arches():
            with self.subTest(arch=arch):
                packed = Packed(arch, "damaged", ["--exit-code"])
                data = bytearray(packed.exe.read_bytes())
                # The options resource's version field, found by its header: version 1 and
                # the flags after the size.
                at = data.find(b"\x01\x00\x00\x00\x0c\x00\x00\x00\x02\x00\x00\x00")
                self.assertGreater(at, 0)
                data[at] = 9
                packed.exe.write_bytes(bytes(data))
                result, record = packed.run([])
                self.assertEqual(record, [], result.describe())
                self.assertEqual(result.exit_code, DAMAGED, result.describe())
                self.assertEqual(result.boxes, [Box("SFX options are damaged.", "Warning", 0x30)],
                                 result.describe())


class Unattended(unittest.TestCase):
    def test_quiet_runs_show_nothing_and_write_the_text(self):
        for arch in arches():
            with self.subTest(arch=arch):
                packed = Packed(arch, "quiet", ["--quiet-switch", "/S", "--pass-arguments"],
                                run="readme.xyz", files={"readme.xyz": b"not a program"})
                result, _ = packed.run(["/s"], stderr=True)
                folder = windows_path(packed.exe_folder / "Setup.0")
                info = f"{result.describe()}\nstderr {packed.stderr_text()!r}"
                # Not even the shell's own box for a file it cannot start.
                self.assertEqual(result.boxes + result.system_boxes, [], info)
                self.assertEqual([c.function for c in result.shell_calls], ["ShellExecuteExW"],
                                 info)
                self.assertEqual(result.exit_code, FAILURE, info)
                self.assertEqual(packed.stderr_text(),
                                 f"Error: Can't execute {folder}\\readme.xyz, you can execute "
                                 "it yourself.\r\n", info)
                # No one is there to start it by hand: the folder goes, or every retry of a
                # deployment agent would leave one more.
                self.assertEqual(result.files, [], info)

    def test_quiet_switch_reaches_the_setup_program(self):
        for arch in arches():
            with self.subTest(arch=arch):
                packed = Packed(arch, "quiet-pass", ["--quiet-switch", "/VERYSILENT",
                                                     "--pass-arguments"], cfg={"exit": 3010})
                result, record = packed.run(["/verysilent", "/norestart"])
                self.assertEqual(program_text(values(record, "cmdline")[0]),
                                 "/verysilent /norestart", result.describe())
                self.assertEqual(result.exit_code, 3010, result.describe())
                self.assertEqual(result.boxes, [], result.describe())

    def test_without_options_todays_boxes_and_code_zero(self):
        for arch in arches():
            with self.subTest(arch=arch):
                packed = Packed(arch, "plain", [], run="readme.xyz",
                                files={"readme.xyz": b"not a program"})
                result, _ = packed.run(["/S"], stderr=True)
                folder = windows_path(packed.exe_folder / "Setup.0") + "\\"
                self.assertEqual(result.boxes, [Box(
                    f"Can't execute {folder}readme.xyz, you can execute it yourself.", "Error",
                    MB_ICONERROR)], result.describe())
                self.assertEqual(result.shell_calls[-1],
                                 ShellCall("ShellExecuteW", "explore", folder, None, None, 5),
                                 result.describe())
                self.assertEqual(result.exit_code, 0, result.describe())
                self.assertEqual(packed.stderr_text(), "")
                # A person executes it from the folder Explorer shows: it stays.
                self.assertIn("Setup.0/readme.xyz", result.files, result.describe())


if __name__ == "__main__":
    unittest.main()
