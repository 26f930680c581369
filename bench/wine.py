# Runs Windows programs under Wine in the benchmark's own prefix, timing each run and
# sampling its memory from outside.
from __future__ import annotations

import os
import subprocess
import threading
import time
from dataclasses import dataclass
from pathlib import Path

import pe_file


@dataclass
class Run:
    seconds: float
    exit_code: int
    private_peak: int  # bytes of anonymous memory outside the executable's image, at peak
    image_peak: int  # bytes of anonymous memory inside the image, at peak
    total_peak: int  # bytes of anonymous memory inside and outside the image, at peak


class Wine:
    def __init__(self, prefix: Path):
        self.env = dict(os.environ)
        self.env.update(WINEPREFIX=str(prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        self.prefix = prefix

    def start(self) -> None:
        """Makes the prefix once, then keeps a wineserver running, so that no timed run
        pays for starting the server."""
        # A persistent server never ends, so "wineserver -w" would wait for ever on one
        # left by an earlier run: end it first.
        self.stop()
        marker = self.prefix / ".bench-ready"
        if not marker.exists():
            subprocess.run(["wineboot", "-i"], env=self.env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=self.env, check=True, timeout=300)
            marker.touch()
        subprocess.run(["wineserver", "-p"], env=self.env, check=True, timeout=60)
        self.run([], None)  # warms the loader's files into the page cache

    def stop(self) -> None:
        subprocess.run(["wineserver", "-k"], env=self.env, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def run(self, args: list[str], image: range | None,
            extra_env: dict[str, str] | None = None, stderr=subprocess.DEVNULL) -> Run:
        """Runs wine args; image is the address range of the executable's image, whose
        pages are left out of the private figure and counted in the image's own."""
        env = dict(self.env, **(extra_env or {}))
        command = [loader(args[0]), *args] if args else ["wine", "cmd", "/c", "exit"]
        started = time.perf_counter()
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                   stderr=stderr)
        sampler = _Sampler(process.pid, image)
        sampler.start()
        code = process.wait()
        seconds = time.perf_counter() - started
        sampler.done.set()
        sampler.join()
        return Run(seconds, code, sampler.outside, sampler.inside, sampler.total)


# "wine" starts a 64-bit program through start.exe in a 32-bit process of its own, which
# waits for it: the timed and sampled process would not be the program. The 64-bit loader
# runs it in the process it starts.
WINE64 = Path("/usr/lib/wine/wine64")


def loader(program: str) -> str:
    """What starts program under Wine as the very process timed: wine64 for PE32+."""
    path = Path(program)
    if path.suffix.lower() == ".exe" and path.exists() and WINE64.exists():
        if pe_file.image_of(path).pe32_plus:
            return str(WINE64)
    return "wine"


class _Sampler(threading.Thread):
    """Reads /proc/<pid>/smaps every few milliseconds while the process lives, keeping the
    peaks of anonymous memory inside the executable's image, outside it, and of both
    together. Under Wine the loader reads an image's sections into anonymous memory unless
    it can map them from the file, so the image (the payload resource with it) may show as
    private memory; the private figure therefore leaves out mappings inside the image's
    range. What remains is the heap, the stacks and Wine's own data."""

    def __init__(self, pid: int, image: range | None):
        super().__init__(daemon=True)
        self.pid, self.image = pid, image
        self.inside = self.outside = self.total = 0
        self.done = threading.Event()

    def run(self) -> None:
        while not self.done.is_set():
            try:
                inside, outside = self._anonymous()
                self.inside = max(self.inside, inside)
                self.outside = max(self.outside, outside)
                self.total = max(self.total, inside + outside)
            except (OSError, ValueError):
                pass
            self.done.wait(0.004)

    def _anonymous(self) -> tuple[int, int]:
        """Anonymous bytes (inside the image, outside it)."""
        inside = outside = 0
        in_image = False
        with open(f"/proc/{self.pid}/smaps") as smaps:
            for line in smaps:
                first = line.split(maxsplit=1)[0]
                if "-" in first and not first.endswith(":"):
                    start, end = (int(x, 16) for x in first.split("-"))
                    in_image = bool(self.image) and (
                        start < self.image.stop and end > self.image.start)
                elif first == "Anonymous:":
                    size = int(line.split()[1]) * 1024
                    if in_image:
                        inside += size
                    else:
                        outside += size
        return inside, outside
