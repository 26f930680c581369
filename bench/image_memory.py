# The launcher's anonymous memory inside its image and outside it, for a payload section that
# is mapped from the file (page-congruent, as sfxpack lays it out) and for the same file with
# the section moved off the page (as earlier packers left it), side by side in one run, with
# the time of each /test run. Started by bench/image_memory.sh; not a test.
from __future__ import annotations

import argparse
import os
import shutil
import struct
import subprocess
import sys
import threading
import time
from pathlib import Path

import payloads

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "build" / "bench" / "image-memory"
WINE64 = Path("/usr/lib/wine/wine64")
PAGE = 4096


def log(text: str) -> None:
    print(f"[{time.strftime('%H:%M:%S')}] {text}", file=sys.stderr, flush=True)


def headers(data: bytes) -> tuple[int, int, int, int]:
    """(optional header offset, section table offset, section count, file alignment)."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    return optional, optional + optional_size, count, struct.unpack_from("<I", data, optional + 36)[0]


def off_the_page(packed: Path, out: Path) -> None:
    """The packed file with its last section's bytes one file alignment further on, its
    header following them: the layout earlier packers wrote, a section Wine cannot map.
    (The checksum is left as it was: no loader checks it for a program.)"""
    with open(packed, "rb") as src:
        head = bytearray(src.read(4096))
        _, table, count, alignment = headers(head)
        last = table + (count - 1) * 40
        raw, = struct.unpack_from("<I", head, last + 20)
        struct.pack_into("<I", head, last + 20, raw + alignment)
        with open(out, "wb") as dst:
            dst.write(head)
            src.seek(len(head))
            dst.write(src.read(raw - len(head)))
            dst.write(bytes(alignment))
            shutil.copyfileobj(src, dst, 1 << 20)


def size_of_image(exe: Path) -> int:
    with open(exe, "rb") as f:
        head = f.read(4096)
    optional = headers(head)[0]
    return struct.unpack_from("<I", head, optional + 56)[0]


class Sampler(threading.Thread):
    """Peaks of anonymous memory inside the executable's image (found in smaps as the
    mapping of the file itself, SizeOfImage long) and outside it, every few milliseconds."""

    def __init__(self, pid: int, exe: Path):
        super().__init__(daemon=True)
        self.pid, self.name, self.span = pid, exe.name, size_of_image(exe)
        self.inside = self.outside = self.total = 0
        self.done = threading.Event()

    def run(self) -> None:
        while not self.done.is_set():
            try:
                inside, outside = self.sample()
                self.inside = max(self.inside, inside)
                self.outside = max(self.outside, outside)
                self.total = max(self.total, inside + outside)
            except (OSError, ValueError):
                pass
            self.done.wait(0.004)

    def sample(self) -> tuple[int, int]:
        with open(f"/proc/{self.pid}/smaps") as f:
            lines = f.read().splitlines()
        base = None
        for line in lines:
            parts = line.split()
            if "-" in parts[0] and not parts[0].endswith(":") and parts[-1].endswith(self.name):
                base = int(parts[0].split("-")[0], 16)
                break
        inside = outside = 0
        here = False
        for line in lines:
            first = line.split(maxsplit=1)[0]
            if "-" in first and not first.endswith(":"):
                start = int(first.split("-")[0], 16)
                here = base is not None and base <= start < base + self.span
            elif first == "Anonymous:":
                kb = int(line.split()[1]) * 1024
                if here:
                    inside += kb
                else:
                    outside += kb
        return inside, outside


def run(exe: Path, env: dict[str, str]) -> tuple[float, Sampler]:
    with open(exe, "rb") as f:
        head = f.read(4096)
    optional = headers(head)[0]
    pe32plus = head[optional:optional + 2] == b"\x0b\x02"
    loader = str(WINE64) if pe32plus and WINE64.exists() else "wine"
    started = time.perf_counter()
    process = subprocess.Popen([loader, str(exe), "/test"], cwd=exe.parent, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sampler = Sampler(process.pid, exe)
    sampler.start()
    code = process.wait()
    seconds = time.perf_counter() - started
    sampler.done.set()
    sampler.join()
    if code != 0:
        raise SystemExit(f"{exe} /test exited with {code}")
    return seconds, sampler


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--sfxpack", required=True)
    parser.add_argument("--repeat", type=int, default=2)
    parser.add_argument("--payloads", default="typical,large")
    args = parser.parse_args()
    prefix = ROOT / "build" / "bench-wineprefix"
    env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    # One server for the whole run, so no timed run pays for starting one.
    subprocess.run(["wineserver", "-k"], env=env, check=False, stderr=subprocess.DEVNULL)
    subprocess.run(["wineboot", "-i"], env=env, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env, check=True, timeout=300)
    subprocess.run(["wineserver", "-p"], env=env, check=True, timeout=60)
    rows = []
    for payload in args.payloads.split(","):
        tree = payloads.ensure(payloads.SPECS[payload], ROOT / "build" / "bench")
        # A 32-bit stub loads no image of 1 GiB or more.
        for arch in ("x86", "x64") if payload != "large" else ("x64",):
            folder = OUT / f"{payload}-{arch}"
            folder.mkdir(parents=True, exist_ok=True)
            mapped, copied = folder / "mapped" / "Setup.exe", folder / "copied" / "Setup.exe"
            for exe in (mapped, copied):
                exe.parent.mkdir(exist_ok=True)
            log(f"packing {payload} for {arch}")
            subprocess.run([args.sfxpack, "build", "--stub",
                            str(ROOT / "build" / arch / "src" / f"launcher-{arch}.exe"),
                            "--run", payloads.RUN_FILE, "--out", str(mapped), str(tree)],
                           check=True, stdout=subprocess.DEVNULL,
                           env=dict(os.environ, SOURCE_DATE_EPOCH="1700000000"))
            off_the_page(mapped, copied)
            best = {}
            for round_ in range(args.repeat):  # alternating, so load falls on both alike
                for label, exe in (("copied", copied), ("mapped", mapped)):
                    log(f"{payload} {arch} {label} round {round_ + 1}")
                    seconds, s = run(exe, env)
                    old = best.get(label)
                    best[label] = (min(seconds, old[0]) if old else seconds,
                                   max(s.inside, old[1]) if old else s.inside,
                                   max(s.outside, old[2]) if old else s.outside,
                                   max(s.total, old[3]) if old else s.total)
            rows.append((payload, arch, best, mapped.stat().st_size))
            for exe in (mapped, copied):
                exe.unlink()
    subprocess.run(["wineserver", "-k"], env=env, check=False)
    mb = lambda b: f"{b / 1e6:8.1f}"
    print("Launcher /test under Wine: peak anonymous memory (MB) inside the image and outside it,")
    print("payload section off the page (copied) against page-congruent (mapped), same file")
    print(f"{'payload':8} {'arch':4} {'size MB':>8} | {'copied: in':>10} {'out':>8} {'total':>8}"
          f" {'s':>7} | {'mapped: in':>10} {'out':>8} {'total':>8} {'s':>7} | time ratio")
    for payload, arch, best, size in rows:
        c, m = best["copied"], best["mapped"]
        print(f"{payload:8} {arch:4} {mb(size)} | {mb(c[1]):>10} {mb(c[2])} {mb(c[3])} {c[0]:7.2f}"
              f" | {mb(m[1]):>10} {mb(m[2])} {mb(m[3])} {m[0]:7.2f} | {m[0] / c[0]:.2f}")


if __name__ == "__main__":
    main()
