"""Setups run as a deployment agent runs them: a Windows service (service_run.c, registered
with sc create and started with net start) starts each case from a window station of its own
that is not visible, as the SYSTEM account of a deployment tool has, waits for it with a
time-out and records whether it ended and with which code. Where no one can see, nothing may
wait for a person: no box, not even the shell's own, with or without launch options; the
message goes to the standard error handle instead. The service's time-out only guards the
run: a case that meets it failed by hanging."""

import os
import shutil
import subprocess
import time
import unittest
from pathlib import Path

from harness import arches, stub_path, windows_path, work_folder

FAILURE = 1603  # src/format/exit_codes.h
CASE_TIMEOUT_MS = 60000
SERVICE_TIMEOUT_SECONDS = 300


def sfxpack() -> Path:
    return Path(os.environ["SFX_E2E_SFXPACK"])


def wine(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run([os.environ["SFX_WINE_RUN"], *args], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, errors="replace", timeout=120)


class Case:
    """One Setup.exe in a folder of its own, and the file its standard error handle goes to."""

    def __init__(self, root: Path, name: str, arch: str, exe_source: Path | None = None,
                 options: list[str] | None = None):
        self.name = name
        self.folder = root / name
        self.folder.mkdir(parents=True)
        self.exe = self.folder / "Setup.exe"
        self.stderr = root / f"{name}.stderr.txt"
        if exe_source is not None:
            shutil.copyfile(exe_source, self.exe)
            return
        payload = root / f"{name}.in"
        payload.mkdir()
        # A file the shell can open but not start elevated: "no program configured".
        (payload / "readme.txt").write_text("read me\r\n", "ascii")
        subprocess.run([str(sfxpack()), "build", "--stub", str(stub_path(arch)), "--out",
                        str(self.exe), "--run", "readme.txt", *(options or []), str(payload)],
                       check=True, capture_output=True)

    def line(self) -> str:
        exe = windows_path(self.exe)
        return f'{self.name}|{exe}|"{exe}"|{windows_path(self.stderr)}|{CASE_TIMEOUT_MS}'

    def stderr_text(self) -> str:
        return self.stderr.read_bytes().decode("utf-8") if self.stderr.exists() else ""

    def cant_execute(self) -> str:
        folder = windows_path(self.folder / "Setup.0")
        return f"Error: Can't execute {folder}\\readme.txt, you can execute it yourself.\r\n"


def run_as_service(arch: str, root: Path, cases: list[Case]) -> dict[str, dict[str, str]]:
    """Runs the cases from the service; for each case name its recorded fields."""
    listing = root / "cases.txt"
    listing.write_text("\n".join(c.line() for c in cases) + "\n", "utf-8")
    results = root / "results.txt"
    results.unlink(missing_ok=True)
    name = f"sfx-e2e-{arch}-{os.getpid()}"
    program = windows_path(Path(os.environ["SFX_E2E_SERVICE"]))
    binpath = f'"{program}" "{windows_path(listing)}" "{windows_path(results)}"'
    wine("sc", "delete", name)
    created = wine("sc", "create", name, "binpath=", binpath)
    if created.returncode != 0:
        raise RuntimeError(f"sc create failed: {created.stdout}{created.stderr}")
    try:
        started = wine("net", "start", name)
        if started.returncode != 0:
            raise RuntimeError(f"net start failed: {started.stdout}{started.stderr}")
        deadline = time.monotonic() + SERVICE_TIMEOUT_SECONDS
        lines: list[str] = []
        while time.monotonic() < deadline:
            lines = results.read_text("utf-8").splitlines() if results.exists() else []
            if lines and lines[-1] in ("done", "no cases"):
                break
            time.sleep(0.5)
        else:
            raise RuntimeError(f"the service did not finish: {lines}")
    finally:
        wine("sc", "delete", name)
    recorded = {}
    for line in lines[:-1]:
        case, *fields = line.split(" ")
        recorded[case] = dict(field.split("=", 1) for field in fields)
    return recorded


class ServiceRuns(unittest.TestCase):
    def test_nothing_waits_for_a_person_who_is_not_there(self):
        for arch in arches():
            with self.subTest(arch=arch):
                root = work_folder(f"service-{arch}")
                if root.exists():
                    shutil.rmtree(root)
                root.mkdir(parents=True)
                plain = Case(root, "plain_unstartable", arch)
                bare = Case(root, "no_resources", arch, exe_source=stub_path(arch))
                codes = Case(root, "exit_code_unstartable", arch, options=["--exit-code"])
                # (case, exit code, standard error text)
                expected = [
                    (plain, 0, plain.cant_execute()),
                    (bare, 0, "Warning: No ZIP data found.\r\n"),
                    (codes, FAILURE, codes.cant_execute()),
                ]
                recorded = run_as_service(arch, root, [c for c, _, _ in expected])
                for case, code, text in expected:
                    got = recorded.get(case.name, {})
                    info = f"{case.name}: {got}, stderr {case.stderr_text()!r}"
                    self.assertEqual(got.get("visible"), "0", info)  # the premise
                    self.assertEqual(got.get("ended"), "1", info)
                    self.assertEqual(got.get("code"), str(code), info)
                    self.assertEqual(case.stderr_text(), text, info)
                    # No Explorer either, and no folder left that no one will start the
                    # setup from: every retry of the agent would add one.
                    if case is not bare:
                        self.assertFalse((case.folder / "Setup.0").exists(), info)
                        self.assertTrue((case.folder / "Setup.exe").is_file(), info)


if __name__ == "__main__":
    unittest.main()
