"""DLL planting: a stub in a downloads folder must not load a DLL planted beside it.

The program entry restricts the DLL search path to System32 (SetDefaultDllDirectories,
found at run time) before any launcher code runs. Shown here under Wine, in a prefix of
this test's own:
- the relay trace of the stub's main thread: LdrSetDefaultDllDirectories(0x800) comes after
  the runtime's start-up and before the launcher's first call (its resource lookup), and no
  DLL is searched for in the stub's folder after it;
- a planted uxtheme.dll (user32 loads it when the first box is shown), taken native first as
  Windows would take a DLL beside the program, leaves its marker beside a control program
  that does not restrict the search path, and none beside the stub;
- every DLL the stub's process loads beyond what its own imports (KERNEL32, msvcrt) pull in,
  as Wine's loader trace lists them, planted at once: none of them is loaded, and the run
  still ends with its box and exit code 0;
- the same for a setup packed with a progress window shown at once, whose thread loads the
  common controls (and what they pull in) on any thread of the process.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path
from typing import NamedTuple

from harness import _env, arches, stub_path, windows_path, work_folder

HERE = Path(__file__).resolve().parent
WRAPPER = HERE / "planting" / "wine-run-planting.sh"
RELAY = ("ntdll.LdrSetDefaultDllDirectories;ntdll.LdrLoadDll;ntdll.LdrFindResource_U;"
         "user32.MessageBoxW")
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800
COMPILERS = {"x64": "x86_64-w64-mingw32-gcc", "x86": "i686-w64-mingw32-gcc"}


def prefix(arch: str) -> Path:
    return Path(_env("SFX_E2E_WORK")).parent / f"wineprefix-planting-{arch}"


class Ran(NamedTuple):
    code: int
    trace: str  # Wine's debug output


def wine(arch: str, args: list[str], cwd: Path, debug: str = "-all",
         overrides: str = "") -> Ran:
    env = dict(os.environ, SFX_WINEPREFIX=str(prefix(arch)), SFX_WINEDEBUG=debug,
               SFX_PLANT_OVERRIDES=overrides)
    with tempfile.TemporaryFile() as err:
        proc = subprocess.run([str(WRAPPER), *args], cwd=cwd, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                              timeout=300, check=False)
        err.seek(0)
        return Ran(proc.returncode, err.read().decode("utf-8", "replace"))


def wineserver(arch: str, *args: str) -> None:
    subprocess.run(["wineserver", *args], env=dict(os.environ, WINEPREFIX=str(prefix(arch))),
                   timeout=300, check=False)


def setUpModule():
    for arch in arches():
        marker = prefix(arch) / ".sfx-planting-relay"
        if marker.exists():
            continue
        wine(arch, ["reg", "add", r"HKCU\Software\Wine\Debug", "/v", "RelayInclude",
                    "/t", "REG_SZ", "/d", RELAY, "/f"], HERE)
        wineserver(arch, "-w")  # the setting on disk before the next program starts
        marker.touch()


def tearDownModule():
    for arch in arches():
        wineserver(arch, "-k")


def compile_for(arch: str, source: str, output: Path, *flags: str) -> None:
    subprocess.run([COMPILERS[arch], "-O1", "-o", str(output), str(HERE / "planting" / source),
                    *flags], check=True, timeout=120)


def run(arch: str, exe: Path, debug: str = "-all", overrides: str = "") -> Ran:
    """exe run through run_cmdline: its exit code and Wine's output."""
    command_line = f'"{windows_path(exe)}"'
    return wine(arch, [_env("SFX_E2E_RUN"), windows_path(exe), command_line], exe.parent,
                debug, overrides)


def loaded_dlls(trace: str, exe: Path) -> set[str]:
    """The DLLs (lower-case file names) the loader trace shows exe's main thread loading."""
    loaded = re.findall(r'^([0-9a-f]+):trace:loaddll:\S+ Loaded L"([^"]+)"', trace, re.M)
    threads = {t for t, path in loaded if path.lower().endswith("\\" + exe.name.lower())}
    if not threads:
        raise AssertionError(f"{exe.name} not seen loading:\n{trace[-3000:]}")
    return {path.split("\\")[-1].lower() for t, path in loaded if t in threads} - {
        exe.name.lower()}


def process_dlls(trace: str, exe: Path) -> set[str]:
    """The DLLs (lower-case file names) exe's process loads on any of its threads, from a
    trace with Wine's +pid prefix (pid:tid:)."""
    loaded = re.findall(r'^([0-9a-f]+):[0-9a-f]+:trace:loaddll:\S+ Loaded L"([^"]+)"', trace,
                        re.M)
    processes = {p for p, path in loaded if path.lower().endswith("\\" + exe.name.lower())}
    if not processes:
        raise AssertionError(f"{exe.name} not seen loading:\n{trace[-3000:]}")
    return {path.split("\\")[-1].lower() for p, path in loaded if p in processes} - {
        exe.name.lower()}


def fresh_folder(name: str) -> Path:
    folder = work_folder(name)
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    return folder


def main_thread_calls(trace: str, exe: Path) -> tuple[int, list[str]]:
    """The image base of exe and the relay 'Call' lines of its main thread, in order."""
    loaded = re.search(r'^([0-9a-f]+):trace:loaddll:\S+ Loaded L"([^"]+)" at ([0-9A-Fa-f]+)',
                       "\n".join(l for l in trace.splitlines()
                                 if exe.name in l and "Loaded" in l), re.M)
    if not loaded:
        raise AssertionError(f"{exe.name} not seen loading:\n{trace[-3000:]}")
    thread, base = loaded.group(1), int(loaded.group(3), 16)
    calls = [l[len(thread) + 1:] for l in trace.splitlines()
             if l.startswith(thread + ":Call ")]
    return base, calls


class DllPlanting(unittest.TestCase):
    def test_search_path_is_restricted_before_the_launcher_runs(self):
        for arch in arches():
            with self.subTest(arch=arch):
                folder = work_folder(f"planting-{arch}-relay")
                shutil.rmtree(folder, ignore_errors=True)
                folder.mkdir(parents=True)
                exe = folder / "Setup.exe"
                shutil.copyfile(stub_path(arch), exe)
                trace = run(arch, exe, "+relay,+loaddll").trace
                base, calls = main_thread_calls(trace, exe)
                info = "\n".join(calls[:60])

                def first(pattern: str) -> int:
                    for i, call in enumerate(calls):
                        if re.match(pattern, call):
                            return i
                    self.fail(f"no call {pattern!r} in the stub's thread:\n{info}")

                restrict = first(r"Call ntdll\.LdrSetDefaultDllDirectories\(0*%x\)"
                                 % LOAD_LIBRARY_SEARCH_SYSTEM32)
                # The launcher's first own call looks up SFXZIPDATA in the stub's module.
                lookup = first(r"Call ntdll\.LdrFindResource_U\(0*%x," % base)
                box = first(r"Call user32\.MessageBoxW\(.*L\"No ZIP data found\.\"")
                self.assertLess(restrict, lookup, info)
                self.assertLess(lookup, box, info)
                # Every DLL searched for from then on is searched for in System32 alone.
                folder_text = windows_path(folder).lower()
                later_loads = [c for c in calls[restrict:] if c.startswith("Call ntdll.LdrLoadDll")]
                self.assertTrue(later_loads, "no DLL loaded after the restriction:\n" + info)
                for call in later_loads:
                    self.assertNotIn(folder_text, call.lower().replace("\\\\", "\\"), call)

    def test_planted_dll_beside_the_stub_is_not_loaded(self):
        for arch in arches():
            with self.subTest(arch=arch):
                results = {}
                for program in ("control", "stub"):
                    folder = work_folder(f"planting-{arch}-{program}")
                    shutil.rmtree(folder, ignore_errors=True)
                    folder.mkdir(parents=True)
                    exe = folder / "Setup.exe"
                    if program == "stub":
                        shutil.copyfile(stub_path(arch), exe)
                    else:
                        compile_for(arch, "control.c", exe, "-municode", "-mwindows")
                    compile_for(arch, "marker_dll.c", folder / "uxtheme.dll", "-shared")
                    run(arch, exe, overrides="uxtheme=n,b")
                    results[program] = sorted(p.name for p in folder.iterdir())
                # The plant works where nothing stops it...
                self.assertIn("uxtheme.dll.planted", results["control"], results)
                # ...and the stub never loads it.
                self.assertEqual(results["stub"], ["Setup.exe", "uxtheme.dll"], results)


    def test_no_dll_the_stub_loads_is_taken_from_its_folder(self):
        for arch in arches():
            with self.subTest(arch=arch):
                folder = fresh_folder(f"planting-{arch}-all")
                exe = folder / "Setup.exe"
                shutil.copyfile(stub_path(arch), exe)
                # What the stub's own imports pull in loads before any of its code runs,
                # as a program with the same imports that does nothing shows.
                control = folder / "imports_only.exe"
                compile_for(arch, "imports_only.c", control, "-mwindows")
                before_any_code = loaded_dlls(run(arch, control, "+loaddll").trace, control)
                control.unlink()
                planted = sorted(loaded_dlls(run(arch, exe, "+loaddll").trace, exe)
                                 - before_any_code)
                self.assertTrue({"shcore.dll", "version.dll"} <= set(planted), planted)
                for name in planted:
                    compile_for(arch, "marker_dll.c", folder / name, "-shared")
                overrides = ";".join(f"{Path(name).stem}=n,b" for name in planted)
                ran = run(arch, exe, "+relay", overrides)
                self.assertEqual(sorted(p.name for p in folder.glob("*.planted")), [], planted)
                self.assertRegex(ran.trace, r'Call user32\.MessageBoxW\(.*L"No ZIP data found\."')
                self.assertEqual(ran.code, 0)

    def test_the_progress_window_loads_nothing_from_the_folder(self):
        for arch in arches():
            with self.subTest(arch=arch):
                folder = fresh_folder(f"planting-{arch}-progress")
                payload = folder.parent / f"{folder.name}-payload"
                shutil.rmtree(payload, ignore_errors=True)
                payload.mkdir()
                (payload / "readme.txt").write_bytes(b"read me\r\n" * 4096)
                exe = folder / "Setup.exe"
                # No run file: the run ends in Explorer, after the window's thread has run.
                subprocess.run([_env("SFX_E2E_SFXPACK"), "build", f"--{arch}", "--progress",
                                "--progress-delay", "0", "--unpack-without-run-file",
                                "--out", str(exe), str(payload)],
                               check=True, capture_output=True, timeout=120)
                shutil.rmtree(payload)
                control = folder / "imports_only.exe"
                compile_for(arch, "imports_only.c", control, "-mwindows")
                before_any_code = process_dlls(run(arch, control, "+pid,+loaddll").trace,
                                               control)
                control.unlink()
                loads = process_dlls(run(arch, exe, "+pid,+loaddll").trace, exe)
                self.assertIn("comctl32.dll", loads, "the window's thread did not run")
                planted = sorted(loads - before_any_code)
                for extracted in folder.iterdir():
                    if extracted.name != "Setup.exe":
                        shutil.rmtree(extracted) if extracted.is_dir() else extracted.unlink()
                for name in planted:
                    compile_for(arch, "marker_dll.c", folder / name, "-shared")
                overrides = ";".join(f"{Path(name).stem}=n,b" for name in planted)
                ran = run(arch, exe, "-all", overrides)
                self.assertEqual(sorted(p.name for p in folder.glob("*.planted")), [], planted)
                self.assertEqual(ran.code, 0)


if __name__ == "__main__":
    unittest.main()
