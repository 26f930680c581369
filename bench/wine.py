# Runs Windows programs under Wine in the benchmark's own prefix, timing each run and
# sampling its memory from outside.
from __future__ import annotations

import os
import subprocess
import threading
import time
from dataclasses import dataclass
from pathlib import Path


@dataclass
class Run:
    seconds: float
    exit_code: int
    private_peak: int  # bytes of anonymous memory outside the executable's image, at peak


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

    def run(self, args: list[str], image: tuple[int, int] | None,
            extra_env: dict[str, str] | None = None, stderr=subprocess.DEVNULL) -> Run:
        """Runs wine args; image is the (base, size) of the executable's image, whose
        pages are left out of the memory figure."""
        env = dict(self.env, **(extra_env or {}))
        command = [_loader(args[0]), *args] if args else ["wine", "cmd", "/c", "exit"]
        started = time.perf_counter()
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                   stderr=stderr)
        sampler = _Sampler(process.pid, image)
        sampler.start()
        code = process.wait()
        seconds = time.perf_counter() - started
        sampler.done.set()
        sampler.join()
        return Run(seconds, code, sampler.peak)


# "wine" starts a 64-bit program through start.exe in a 32-bit process of its own, which
# waits for it: the timed and sampled process would not be the program. The 64-bit loader
# runs it in the process it starts.
WINE64 = Path("/usr/lib/wine/wine64")


def _loader(program: str) -> str:
    path = Path(program)
    if path.suffix.lower() == ".exe" and path.exists() and WINE64.exists():
        with open(path, "rb") as f:
            head = f.read(4096)
        pe = int.from_bytes(head[0x3C:0x40], "little")
        if head[pe + 24:pe + 26] == b"\x0b\x02":  # PE32+
            return str(WINE64)
    return "wine"


class _Sampler(threading.Thread):
    """Reads /proc/<pid>/smaps every few milliseconds while the process lives. Under Wine
    the loader reads an image's sections into anonymous memory, so the image (the payload
    resource with it) shows as private memory; mappings inside the image's range are
    therefore left out. What remains is the heap, the stacks and Wine's own data."""

    def __init__(self, pid: int, image: tuple[int, int] | None):
        super().__init__(daemon=True)
        self.pid, self.image, self.peak = pid, image, 0
        self.done = threading.Event()

    def run(self) -> None:
        while not self.done.is_set():
            try:
                self.peak = max(self.peak, self._private())
            except (OSError, ValueError):
                pass
            self.done.wait(0.004)

    def _private(self) -> int:
        total = 0
        inside = False
        with open(f"/proc/{self.pid}/smaps") as smaps:
            for line in smaps:
                first = line.split(maxsplit=1)[0]
                if "-" in first and not first.endswith(":"):
                    start, end = (int(x, 16) for x in first.split("-"))
                    inside = bool(self.image) and (
                        start < self.image[0] + self.image[1] and end > self.image[0])
                elif first == "Anonymous:" and not inside:
                    total += int(line.split()[1]) * 1024
        return total
