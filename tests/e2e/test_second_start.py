"""A second start of one Setup.exe while the first unpacks, by another spelling of its path
(another drive letter linked to its folder, other letter case), with the progress window asked
for and without: the second ends at once with code 0, shows nothing and writes nothing; the
first unpacks, runs its setup program and leaves nothing behind. The guard goes by the file's
identity, so the spelling does not matter."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import time
import unittest
from pathlib import Path

from harness import arches, stub_path, wine_prefix, windows_path, work_folder

DRIVES = {"x86": "o:", "x64": "p:"}  # the two builds share the prefix and may run at once
# Many small files: Wine takes about half a millisecond for each, a few seconds in all.
SLOW_FILES = 6000
RUN_SECONDS = 240


def sfxpack() -> Path:
    return Path(os.environ["SFX_E2E_SFXPACK"])


def start(exe: str, cwd: Path) -> subprocess.Popen:
    env = dict(os.environ)
    env.pop("DISPLAY", None)  # no window is made; the lock is all there is to meet
    return subprocess.Popen([os.environ["SFX_WINE_RUN"], os.environ["SFX_E2E_RUN"], exe,
                             f'"{exe}"'], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)


def finish(process: subprocess.Popen) -> int:
    """The whole exit code, as run_cmdline prints it."""
    out, _ = process.communicate(timeout=RUN_SECONDS)
    whole = re.search(r"^run_cmdline: exit code (\d+)", out, re.MULTILINE)
    return int(whole.group(1)) if whole else process.returncode


class SecondStart(unittest.TestCase):
    def test_a_second_start_by_another_spelling_ends_and_leaves_nothing(self):
        for arch in arches():
            for options in ([], ["--progress", "--progress-delay", "0"]):
                with self.subTest(arch=arch, options=options):
                    self.run_twice(arch, options)

    def run_twice(self, arch: str, options: list[str]):
        case = "progress" if options else "plain"
        root = work_folder(f"second-{arch}-{case}")
        shutil.rmtree(root, ignore_errors=True)
        payload, folder = root / "in", root / "run"
        record = root / "record.txt"
        for i in range(SLOW_FILES):
            path = payload / "data" / f"{i:05}.txt"
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(bytes([i % 251]) * 1024)
        shutil.copyfile(os.environ["SFX_E2E_TESTSETUP"], payload / "setup.exe")
        (payload / "testsetup.cfg").write_text(f"record={windows_path(record)}\r\n")
        folder.mkdir()
        exe = folder / "Setup.exe"
        subprocess.run([str(sfxpack()), "build", "--stub", str(stub_path(arch)), "--run",
                        "setup.exe", "--exit-code", *options, "--out", str(exe), str(payload)],
                       check=True, capture_output=True)
        link = wine_prefix() / "dosdevices" / DRIVES[arch]
        link.unlink(missing_ok=True)
        link.symlink_to(folder)
        try:
            first = start(windows_path(exe), folder)
            # The first start is unpacking once its folder holds files.
            deadline = time.monotonic() + RUN_SECONDS
            while not any((folder / "Setup.0").glob("data/*")):
                self.assertIsNone(first.poll(), "the first start ended before it unpacked")
                self.assertLess(time.monotonic(), deadline, "the first start never unpacked")
                time.sleep(0.05)
            second = start(f"{DRIVES[arch].upper()}\\SETUP.EXE", folder)
            self.assertEqual(finish(second), 0, "the second start's exit code")
            self.assertIsNone(first.poll(), "the first start ended with the second")
            beside = sorted(p.name for p in folder.iterdir())
            # The first start's archive file (or not, once it is unpacked) and folder only.
            self.assertIn(beside, (["Setup", "Setup.0", "Setup.exe"], ["Setup.0", "Setup.exe"]))
            self.assertEqual(finish(first), 0, "the first start's exit code")
        finally:
            link.unlink(missing_ok=True)
        self.assertEqual(sorted(p.name for p in folder.iterdir()), ["Setup.exe"])
        runs = [line for line in record.read_text().splitlines() if line.startswith("ran=")]
        self.assertEqual(len(runs), 1, "the setup program ran once")


if __name__ == "__main__":
    unittest.main()
