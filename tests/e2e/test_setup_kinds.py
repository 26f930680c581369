"""Setup programs of the kinds sfxpack's --setup-kind knows, packed and run as a deployment
tool runs them, on both stubs: real Windows Installer packages (made by wixl) started through
msiexec from the system folder, one installing a file under Program Files and a registry value,
one whose launch condition fails, one asking for a restart (0, 1603 and 3010, read whole), each
leaving nothing beside Setup.exe; a real NSIS installer (makensis) told by --setup-kind auto and
run with /S, packed as by default and with --no-archive-file (no archive file ever made beside
Setup.exe). Wine's +exec trace shows the start: the verb ("runas", or "open" with
--no-elevate) and msiexec's path and parameters."""

import os
import re
import shutil
import subprocess
import unittest
from pathlib import Path

from harness import (CreatedNames, _wine, arches, run_exe, stub_path, windows_path, wine_prefix,
                     work_folder)
from test_unattended import sfxpack

KINDS = Path(os.environ.get("SFX_E2E_SETUP_KINDS", ""))

# What each package installs, under the 32-bit Program Files (wixl makes x86 packages).
PROGRAM_FILES = "drive_c/Program Files (x86)"
NSIS_FOLDER = "SfxNsisDemo"


class Setup:
    """A Setup.exe sfxpack made from a folder holding one run file."""

    def __init__(self, arch: str, case: str, fixture: str, run: str, options: list[str]):
        self.root = work_folder(f"setup-kinds-{arch}-{case}")
        if self.root.exists():
            shutil.rmtree(self.root)
        folder = self.root / "in"
        folder.mkdir(parents=True)
        shutil.copyfile(KINDS / fixture, folder / run)
        self.run_file = run
        (self.root / "run").mkdir()
        self.exe = self.root / "run" / "Setup.exe"
        command = [str(sfxpack()), "build", "--stub", str(stub_path(arch)), "--run", run,
                   "--out", str(self.exe), *options, str(folder)]
        built = subprocess.run(command, capture_output=True, text=True)
        if built.returncode != 0:
            raise AssertionError(f"sfxpack build failed: {built.stderr}")
        self.build_output = built.stdout + built.stderr


_EXECUTE = re.compile(r'trace:exec:SHELL_execute mask=\S+ hwnd=\S+ verb=(L"(?:[^"\\]|\\.)*"|NULL) '
                      r'file=(L"(?:[^"\\]|\\.)*"|NULL) parm=(L"(?:[^"\\]|\\.)*"|NULL) '
                      r'dir=(L"(?:[^"\\]|\\.)*"|NULL)')


def _unquote(text: str) -> str | None:
    if text == "NULL":
        return None
    return re.sub(r"\\(.)", r"\1", text[2:-1])


def shell_starts(exe: Path, args: list[str]) -> list[tuple]:
    """Runs exe with args under Wine's +exec channel: each ShellExecuteEx request as (verb,
    file, parameters, folder), in order."""
    os.environ["SFX_WINEDEBUG"] = "+exec"
    try:
        command_line = " ".join([f'"{windows_path(exe)}"', *args])
        proc = _wine([os.environ["SFX_E2E_RUN"], windows_path(exe), command_line], exe.parent,
                     relay=False)
    finally:
        del os.environ["SFX_WINEDEBUG"]
    return [tuple(_unquote(g) for g in m.groups()) for m in _EXECUTE.finditer(proc.stderr)]


def msiexec(action: str, package: Path) -> int:
    """msiexec /i or /x of a package, quietly and without a restart; its exit code."""
    proc = _wine([os.environ["SFX_E2E_RUN"], "C:\\windows\\system32\\msiexec.exe",
                  f'msiexec {action} "{windows_path(package)}" /qn /norestart'], package.parent,
                 relay=False)
    found = re.search(r"run_cmdline: exit code (\d+)", proc.stdout)
    return int(found.group(1)) if found else -1


def registry_value(key: str, name: str) -> str | None:
    proc = _wine(["reg", "query", key, "/v", name], Path("/"), relay=False)
    found = re.search(rf"{name}\s+REG_\w+\s+(\S+)", proc.stdout)
    return found.group(1) if found else None


class WindowsInstallerPackages(unittest.TestCase):
    # (package, what msiexec ends with, whether it installs)
    ROWS = [("product", 0, True), ("refused", 1603, False), ("reboot", 3010, True)]

    def test_installed_through_msiexec_with_their_own_codes(self):
        for arch in arches():
            for package, code, installs in self.ROWS:
                with self.subTest(arch=arch, package=package):
                    setup = Setup(arch, package, f"{package}.msi", f"{package}.msi",
                                  ["--setup-kind", "auto"])
                    folder = wine_prefix() / PROGRAM_FILES / f"SfxMsi{package}"
                    key = f"HKLM\\Software\\SfxMsi{package}"
                    try:
                        result = run_exe(setup.exe, ["/qn", "/norestart"])
                        self.assertEqual(result.exit_code, code, result.describe())
                        self.assertEqual(result.boxes, [], result.describe())
                        self.assertEqual(result.system_boxes, [], result.describe())
                        self.assertEqual(result.files, [], result.describe())
                        self.assertEqual((folder / "payload.txt").is_file(), installs)
                        self.assertEqual(registry_value(key, "Installed"),
                                         "0x1" if installs else None)
                    finally:
                        if installs:
                            msiexec("/x", KINDS / f"{package}.msi")
                    self.assertFalse((folder / "payload.txt").exists(), "not removed again")

    def test_msiexec_from_the_system_folder_with_the_package_and_the_arguments(self):
        for arch in arches():
            for options, verb in (([], "runas"), (["--no-elevate"], "open")):
                with self.subTest(arch=arch, verb=verb):
                    setup = Setup(arch, f"start-{verb}", "refused.msi", "Refused Package.msi",
                                  ["--setup-kind", "msi", "--run-arguments", "REBOOT=R",
                                   *options])
                    starts = shell_starts(setup.exe, ["/qn", "/l*v", '"C:\\my log.txt"'])
                    self.assertEqual(len(starts), 1, starts)
                    start_verb, file, parameters, directory = starts[0]
                    self.assertEqual(start_verb, verb)
                    self.assertEqual(file.lower(), "c:\\windows\\system32\\msiexec.exe")
                    match = re.fullmatch(r'/i "(.*\\Setup\.0\\Refused Package\.msi)" '
                                         r'REBOOT=R /qn /l\*v "C:\\my log\.txt"', parameters)
                    self.assertIsNotNone(match, parameters)
                    self.assertEqual(match.group(1),
                                     windows_path(setup.exe.parent) + "\\Setup.0\\"
                                     "Refused Package.msi")


class NsisInstaller(unittest.TestCase):
    def test_told_by_auto_and_run_silently(self):
        # (options beside --setup-kind auto, the names made beside Setup.exe)
        rows = [([], ["Setup", "Setup.0"]), (["--no-archive-file"], ["Setup.0"])]
        for arch, (options, made) in ((a, r) for a in arches() for r in rows):
            with self.subTest(arch=arch, options=options):
                setup = Setup(arch, "nsis" + "".join(options), "nsis-setup.exe", "setup.exe",
                              ["--setup-kind", "auto", *options])
                self.assertIn("nsis", setup.build_output)
                installed = wine_prefix() / PROGRAM_FILES / NSIS_FOLDER
                shutil.rmtree(installed, ignore_errors=True)
                try:
                    with CreatedNames(setup.exe.parent) as created:
                        result = run_exe(setup.exe, ["/S"])
                    self.assertEqual(created.names, made, result.describe())
                    self.assertEqual(result.exit_code, 0, result.describe())
                    self.assertEqual(result.boxes, [], result.describe())
                    self.assertEqual(result.files, [], result.describe())
                    text = (installed / "installed.txt").read_bytes().decode("utf-8", "replace")
                    self.assertTrue(text.rstrip("\0").endswith(" /S"), text)
                finally:
                    shutil.rmtree(installed, ignore_errors=True)

    def test_the_verb_is_runas_unless_no_elevate(self):
        for arch in arches():
            for options, verb in (([], "runas"), (["--no-elevate"], "open")):
                with self.subTest(arch=arch, verb=verb):
                    setup = Setup(arch, f"nsis-{verb}", "nsis-setup.exe", "setup.exe",
                                  ["--setup-kind", "nsis", *options])
                    installed = wine_prefix() / PROGRAM_FILES / NSIS_FOLDER
                    try:
                        starts = shell_starts(setup.exe, ["/S"])
                    finally:
                        shutil.rmtree(installed, ignore_errors=True)
                    self.assertEqual(len(starts), 1, starts)
                    self.assertEqual(starts[0][0], verb)
                    self.assertTrue(starts[0][1].endswith("\\Setup.0\\setup.exe"), starts)
                    self.assertEqual(starts[0][2], "/S")


if __name__ == "__main__":
    unittest.main()
