"""The progress window on a real display (tests/e2e/display.py): a setup packed with
`sfxpack build --progress` whose unpacking takes a few seconds shows a window titled with its
product, whose bar moves, and whose Cancel (clicked, Esc, Alt+F4) leaves nothing behind and
starts nothing; a second start meanwhile ends at once with code 0 and unpacks nothing beside
it; a quick unpack shows no window at all; and, from Wine's relay trace, the work's end closes
the window before the setup program starts (the times between are printed, never asserted).
Where Xvfb cannot start, the cases skip and say why.

With the launch option that writes no archive file (`--no-archive-file`), Cancel during the
payload's first pass (before the extraction folder is made) and during the extraction leaves
as little, and no archive file is ever made beside Setup.exe (inotify sees every name made).

The cancel case writes screenshots into the work folder (progress-<arch>.png, the screen;
progress-<arch>-later.png, the window). The Wine prefix of these cases is build/wineprefix-
display, beside the shared one: its desktop starts on the case's display."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import time
import unittest
from pathlib import Path

from display import XDisplay, colour_count
from harness import CreatedNames, arches, windows_path, work_folder

TITLE = "Progress Demo"
WINDOW_SECONDS = 90
RUN_SECONDS = 240
# Many small files: Wine takes about half a millisecond for each, which makes an unpack of a
# few seconds from a small payload.
SLOW_FILES = 6000
# One file whose inflating takes seconds: random letters of four kinds, at level 1, inflate at
# some 200 MB/s; the first pass over its payload outlasts the window's start.
SLOW_PASS_BYTES = 640 << 20
# The calls of the close case's trace: the archive file's deletion (the work's last step), the
# close request (TDM_CLICK_BUTTON, 0x466), the dialog's return, the setup program's start.
RELAY = "kernel32.DeleteFileW;user32.SendMessageW;comctl32.TaskDialogIndirect;shell32.ShellExecuteExW"
RELAY_LINE = re.compile(r"^(\d+\.\d+):([0-9a-f]+):(Call|Ret)\s+(\S+)\((.*)$")


def sfxpack() -> Path:
    return Path(os.environ["SFX_E2E_SFXPACK"])


def testsetup_bytes() -> bytes:
    return Path(os.environ["SFX_E2E_TESTSETUP"]).read_bytes()


def slow_to_inflate(path: Path) -> None:
    """Writes SLOW_PASS_BYTES of it to path, a piece at a time."""
    letters = bytes.maketrans(bytes(range(256)), b"ACGT" * 64)
    with path.open("wb") as out:
        for _ in range(SLOW_PASS_BYTES >> 24):
            out.write(os.urandom(1 << 24).translate(letters))


def bar_pixels(image: Path) -> int:
    """The progress bar's filled part: the highlight colour, bluish in every Wine theme."""
    return colour_count(image, lambda r, g, b: b > 180 and b - r > 120)


class ProgressWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = XDisplay.start()
        root = Path(os.environ["SFX_WINE_RUN"]).resolve().parent.parent
        cls.env = cls.display.wine_env(root / "build" / "wineprefix-display")

    @classmethod
    def tearDownClass(cls):
        subprocess.run([str(Path(os.environ["SFX_WINE_RUN"]).parent / "wine-stop.sh")],
                       env=cls.env, capture_output=True)
        cls.display.stop()

    def pack(self, arch: str, case: str, files: dict, options: list[str]):
        """A Setup.exe of files (name -> bytes, or a function that writes the file at the path
        it is given; with the test setup program as setup.exe) in a fresh work folder; the
        setup program's record file beside the folder tells whether it ran."""
        workdir = work_folder(f"progress-{arch}-{case}")
        shutil.rmtree(workdir, ignore_errors=True)
        payload = workdir.parent / f"{workdir.name}-payload"
        shutil.rmtree(payload, ignore_errors=True)
        record = workdir.parent / f"{workdir.name}-record.txt"
        record.unlink(missing_ok=True)
        for name, data in files.items():
            (payload / name).parent.mkdir(parents=True, exist_ok=True)
            if callable(data):
                data(payload / name)
            else:
                (payload / name).write_bytes(data)
        (payload / "setup.exe").write_bytes(testsetup_bytes())
        (payload / "testsetup.cfg").write_text(f"record={windows_path(record)}\r\n")
        workdir.mkdir(parents=True, exist_ok=True)
        exe = workdir / "Setup.exe"
        subprocess.run([str(sfxpack()), "build", f"--{arch}", "--run", "setup.exe",
                        "--product-name", TITLE, *options, "--out", str(exe), str(payload)],
                       check=True, capture_output=True)
        shutil.rmtree(payload)
        return exe, record

    def start(self, exe: Path, trace: Path | None = None) -> subprocess.Popen:
        """exe started through run_cmdline; with trace, Wine's timed relay trace goes there."""
        env = self.env if trace is None else dict(self.env, SFX_WINEDEBUG="+timestamp,+relay")
        return subprocess.Popen([os.environ["SFX_WINE_RUN"], os.environ["SFX_E2E_RUN"],
                                 windows_path(exe), f'"{windows_path(exe)}"'],
                                cwd=exe.parent, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL if trace is None else trace.open("w"),
                                text=True)

    def relay_include(self) -> None:
        """The close case's calls in the display prefix's relay trace, set once."""
        prefix = Path(self.env["SFX_WINEPREFIX"])
        marker = prefix / ".sfx-progress-relay"
        if marker.exists():
            return
        subprocess.run([os.environ["SFX_WINE_RUN"], "reg", "add", r"HKCU\Software\Wine\Debug",
                        "/v", "RelayInclude", "/t", "REG_SZ", "/d", RELAY, "/f"],
                       env=self.env, capture_output=True, check=True, timeout=120)
        # The setting on disk before the next program starts.
        subprocess.run(["wineserver", "-w"], env=dict(os.environ, WINEPREFIX=str(prefix)),
                       capture_output=True, timeout=120)
        marker.touch()

    def finish(self, process: subprocess.Popen) -> int:
        """The whole exit code, as run_cmdline prints it."""
        try:
            out, _ = process.communicate(timeout=RUN_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            self.fail("the setup did not end")
        whole = re.search(r"^run_cmdline: exit code (\d+)", out, re.MULTILINE)
        return int(whole.group(1)) if whole else process.returncode

    def test_cancel_in_a_moving_window_leaves_nothing_and_starts_nothing(self):
        many = {f"data/{i:05}.txt": bytes([i % 251]) * 1024 for i in range(SLOW_FILES)}
        # Cancel ends as every other outcome, 0; with exit codes, as a cancelled install.
        # The button is clicked, or Esc pressed, or Alt+F4: the close box's command. Without
        # an archive file, Cancel comes while the payload's first pass checks the archive
        # (no folder made yet) or while the entries are unpacked (the folder there).
        rows = [([], 0, "button", None), (["--exit-code"], 1602, "Escape", None),
                (["--exit-code"], 1602, "alt+F4", None),
                (["--exit-code", "--no-archive-file"], 1602, "Escape", "extraction"),
                (["--no-archive-file", "--progress-delay", "0", "--level", "1"], 0, "button",
                 "first pass")]
        for arch, (options, expected, way, phase) in [(a, r) for a in arches() for r in rows]:
            with self.subTest(arch=arch, options=options, way=way):
                files = many if phase != "first pass" else {"data/large.bin": slow_to_inflate}
                exe, record = self.pack(arch, "cancel", files, ["--progress", *options])
                folder = exe.parent / "Setup.0"
                try:
                    with CreatedNames(exe.parent) as created:
                        process = self.start(exe)
                        window = self.display.wait_window(TITLE, WINDOW_SECONDS, process)
                        self.assertIsNotNone(window, "no window titled " + TITLE)
                        if phase != "first pass":
                            self.wait_for_the_bar(arch, exe.parent.parent, window)
                        unpacking = folder.exists()
                        self.cancel(window, way)
                        code = self.finish(process)
                    left = sorted(p.name for p in exe.parent.iterdir())
                finally:
                    if phase == "first pass":
                        exe.unlink(missing_ok=True)  # some 200 MB
                if phase is not None:
                    self.assertEqual(unpacking, phase == "extraction",
                                     f"Cancel came after the {phase}")
                    self.assertEqual([n for n in created.names if n.startswith("Setup")
                                      and n != "Setup.0"], [], "an archive file was made")
                else:
                    self.assertIn("Setup", created.names, "no archive file was written")
                self.assertEqual(left, ["Setup.exe"], "the archive or the folder is left")
                self.assertFalse(record.exists(), "the setup program was started")
                self.assertEqual(code, expected)

    def wait_for_the_bar(self, arch: str, shots: Path, window: str) -> None:
        first = self.display.screenshot(shots / f"progress-{arch}-first.png", window)
        moved = False
        for attempt in range(40):
            time.sleep(0.25)
            later = self.display.screenshot(shots / f"progress-{arch}-later.png", window)
            if bar_pixels(later) > bar_pixels(first):
                moved = True
                break
        self.assertTrue(moved, "the bar did not move")
        self.display.screenshot(shots / f"progress-{arch}.png")

    def cancel(self, window: str, way: str) -> None:
        if way != "button":
            self.display.key(window, way)
        else:
            size = self.display.geometry(window)
            # Cancel is the dialog's one button, at its lower right corner.
            self.display.click(window, size["WIDTH"] - 45, size["HEIGHT"] - 17)

    def test_a_second_start_brings_the_first_window_forward_and_ends(self):
        files = {f"data/{i:05}.txt": bytes([i % 251]) * 1024 for i in range(SLOW_FILES)}
        for arch in arches():
            with self.subTest(arch=arch):
                exe, record = self.pack(arch, "twice", files, ["--progress", "--exit-code"])
                first = self.start(exe)
                window = self.display.wait_window(TITLE, WINDOW_SECONDS, first)
                self.assertIsNotNone(window, "no window titled " + TITLE)
                second = self.start(exe)
                self.assertEqual(self.finish(second), 0, "the second start's exit code")
                self.assertIsNone(first.poll(), "the first start ended with the second")
                for caption in ("Error", "Warning", "Information"):
                    self.assertEqual(self.display.windows(caption, visible=True), [],
                                     f"a box titled {caption}")
                self.assertEqual(self.display.windows(TITLE, visible=True), [window],
                                 "the second start opened a window of its own")
                # One archive file and one folder, the first start's: nothing unpacked beside.
                beside = [p.name for p in exe.parent.iterdir() if p.name != "Setup.exe"]
                self.assertLessEqual(len(beside), 2, beside)
                size = self.display.geometry(window)
                self.display.click(window, size["WIDTH"] - 45, size["HEIGHT"] - 17)
                self.assertEqual(self.finish(first), 1602)
                self.assertEqual(sorted(p.name for p in exe.parent.iterdir()), ["Setup.exe"])
                self.assertFalse(record.exists(), "the setup program was started")

    def test_the_works_end_closes_the_window_before_the_setup_program_starts(self):
        files = {f"data/{i:05}.txt": bytes([i % 251]) * 1024 for i in range(SLOW_FILES // 4)}
        self.relay_include()
        for arch in arches():
            with self.subTest(arch=arch):
                exe, record = self.pack(arch, "close", files,
                                        ["--progress", "--progress-delay", "0"])
                trace = exe.parent.parent / f"progress-{arch}-close-trace.txt"
                self.assertEqual(self.finish(self.start(exe, trace)), 0)
                self.assertTrue(record.exists(), "the setup program did not run")
                calls = [m.groups() for m in map(RELAY_LINE.match, trace.read_text(
                    "utf-8", "replace").splitlines()) if m]
                shown = "\n".join(" ".join(c)[:160] for c in calls[-40:])
                # The launcher's main thread starts the setup program; the window's thread
                # runs the dialog.
                start = next((i for i, c in enumerate(calls)
                              if c[2] == "Call" and c[3].endswith("ShellExecuteExW")), None)
                self.assertIsNotNone(start, "no ShellExecuteExW in the trace\n" + shown)
                main = calls[start][1]
                dialog = next((c[1] for c in calls if c[3].endswith("TaskDialogIndirect")), None)
                self.assertIsNotNone(dialog, "no window was made\n" + shown)
                self.assertNotEqual(dialog, main)
                # On the main thread: the archive file deleted, then the close request ...
                close = max((i for i, c in enumerate(calls[:start])
                             if c[1] == main and c[2] == "Call" and c[3].endswith("SendMessageW")
                             and c[4].split(",")[1:2] == ["00000466"]), default=None)
                self.assertIsNotNone(close, "the main thread asked no close\n" + shown)
                deleted = max((i for i, c in enumerate(calls[:close])
                               if c[1] == main and c[3].endswith("DeleteFileW")), default=None)
                self.assertIsNotNone(deleted, "no deletion before the close request\n" + shown)
                # ... and the dialog gone before the setup program starts.
                returned = next((i for i, c in enumerate(calls[close:start], close)
                                 if c[1] == dialog and c[2] == "Ret"
                                 and c[3].endswith("TaskDialogIndirect")), None)
                self.assertIsNotNone(returned, "the setup program started before the window "
                                     "closed\n" + shown)
                at = [float(calls[i][0]) for i in (deleted, close, returned, start)]
                print(f"\n{arch}: archive deleted -> close request {at[1] - at[0]:.3f} s, "
                      f"-> dialog returned {at[2] - at[1]:.3f} s, "
                      f"-> setup started {at[3] - at[2]:.3f} s "
                      f"(whole {at[3] - at[0]:.3f} s)")

    def test_a_quick_unpack_shows_no_window(self):
        for arch in arches():
            with self.subTest(arch=arch):
                exe, record = self.pack(arch, "quick", {"readme.txt": b"read me"},
                                        ["--progress"])
                process = self.start(exe)
                seen = []
                while process.poll() is None:
                    seen += self.display.windows(TITLE)
                    time.sleep(0.05)
                self.assertEqual(self.finish(process), 0)
                self.assertEqual(seen, [], "a window showed")
                self.assertTrue(record.exists(), "the setup program did not run")
                self.assertEqual(sorted(p.name for p in exe.parent.iterdir()), ["Setup.exe"])


if __name__ == "__main__":
    unittest.main()
