"""A real X display for the cases that look at a window: an Xvfb server of the case's own,
on a display number nobody else holds, and a Wine prefix of its own whose desktop was started
on that display (a prefix's desktop keeps the display driver it started with, and the shared
prefix starts without one). xdotool finds windows by title and clicks; ImageMagick's import
takes screenshots. There is no window manager: windows have no title bar.

    with XDisplay.start() as display:   # raises unittest.SkipTest where Xvfb cannot start
        env = display.wine_env(prefix)
        ...
"""

from __future__ import annotations

import os
import shutil
import subprocess
import time
import unittest
from pathlib import Path

TOOLS = ("Xvfb", "xdotool", "import", "convert")
START_SECONDS = 10


class XDisplay:
    def __init__(self, number: int, server: subprocess.Popen):
        self.number = number
        self.name = f":{number}"
        self._server = server

    @classmethod
    def start(cls) -> "XDisplay":
        missing = [tool for tool in TOOLS if shutil.which(tool) is None]
        if missing:
            raise unittest.SkipTest(f"no {', '.join(missing)} here (tools/setup.sh installs "
                                    "xvfb, xdotool and imagemagick)")
        # A number of this process's own: clear of the usual ones, and of the other arch's.
        for number in range(200 + os.getpid() % 400, 1000):
            if Path(f"/tmp/.X{number}-lock").exists():
                continue
            server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1024x768x24",
                                       "-nolisten", "tcp"], stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            display = cls(number, server)
            if display._wait_ready():
                return display
            reason = server.stderr.read().decode("utf-8", "replace").strip()[-300:]
            if "already active" not in reason and "Server is already" not in reason:
                raise unittest.SkipTest(f"Xvfb :{number} did not start: {reason}")
        raise unittest.SkipTest("no free X display number for Xvfb")

    def _wait_ready(self) -> bool:
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            if self._server.poll() is not None:
                return False
            probe = subprocess.run(["xdotool", "getmouselocation"], env=self.env(),
                                   capture_output=True)
            if probe.returncode == 0:
                return True
            time.sleep(0.1)
        self._server.kill()
        self._server.wait()
        return False

    def stop(self) -> None:
        if self._server.poll() is None:
            self._server.terminate()
            try:
                self._server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._server.kill()
                self._server.wait()

    def __enter__(self) -> "XDisplay":
        return self

    def __exit__(self, *exc) -> None:
        self.stop()

    def env(self) -> dict[str, str]:
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        return env

    def wine_env(self, prefix: Path) -> dict[str, str]:
        """For tools/wine-run.sh: this display, and a prefix of the case's own."""
        env = dict(os.environ)
        env["SFX_DISPLAY"] = self.name
        env["SFX_WINEPREFIX"] = str(prefix)
        return env

    def windows(self, title: str, visible: bool = False) -> list[str]:
        """The X windows titled exactly title; with visible, the mapped ones only (Wine makes
        a window's X window before it shows it, and an unmapped one has no picture)."""
        search = ["xdotool", "search", *(["--onlyvisible"] if visible else []), "--name",
                  f"^{title}$"]
        proc = subprocess.run(search, env=self.env(), capture_output=True, text=True)
        return proc.stdout.split()

    def wait_window(self, title: str, seconds: float, running: subprocess.Popen) -> str | None:
        """The first window titled title shown within seconds, None when the program ends
        first or none shows."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            found = self.windows(title, visible=True)
            if found:
                return found[0]
            if running.poll() is not None:
                return None
            time.sleep(0.1)
        return None

    def geometry(self, window: str) -> dict[str, int]:
        proc = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                              env=self.env(), capture_output=True, text=True, check=True)
        pairs = (line.split("=", 1) for line in proc.stdout.splitlines() if "=" in line)
        return {key: int(value) for key, value in pairs}

    def screenshot(self, path: Path, window: str | None = None) -> Path:
        subprocess.run(["import", "-window", window or "root", str(path)], env=self.env(),
                       check=True, capture_output=True)
        return path

    def key(self, window: str, key: str) -> None:
        """A key pressed and let go with window focused, as a keyboard sends it."""
        subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", key],
                       env=self.env(), check=True, capture_output=True, timeout=30)

    def click(self, window: str, x: int, y: int) -> None:
        """A left click at (x, y) inside window."""
        subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click",
                        "1"], env=self.env(), check=True, capture_output=True)


def colour_count(image: Path, accept) -> int:
    """How many pixels of image have a colour for which accept(r, g, b) holds."""
    proc = subprocess.run(["convert", str(image), "-format", "%c", "histogram:info:-"],
                          capture_output=True, text=True, check=True)
    total = 0
    for line in proc.stdout.splitlines():
        count, _, rest = line.strip().partition(":")
        colour = rest.strip().split(")")[0].lstrip("(").split(",")
        try:
            r, g, b = (int(float(c)) for c in colour[:3])
        except ValueError:
            continue
        if accept(r, g, b):
            total += int(count)
    return total
