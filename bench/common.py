# What the bench's subcommands share: where the tree, the builds and the bench's own output
# lie, the progress log, the packer the bench is given, how a command is timed, and the
# packer table's reference level and ratios. Imports nothing of the bench's own, so every
# module can import it and none imports another for these.
from __future__ import annotations

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "build" / "bench"
WINE_PREFIX = ROOT / "build" / "bench-wineprefix"
ARCHES = ("x86", "x64")
# The zlib level the packer is measured against (one stream, one core) and pigz runs at.
LEVEL = 9
# In the packer table, a program whose first run took longer runs in that round only (7z's
# LZMA2 at one job takes minutes): its ratios are then of the first round alone.
ONCE_AFTER_SECONDS = 60


def log(text: str) -> None:
    print(f"[{time.strftime('%H:%M:%S')}] {text}", file=sys.stderr, flush=True)


def launcher(arch: str) -> Path:
    return ROOT / "build" / arch / "src" / f"launcher-{arch}.exe"


def sfxpack_exe(arch: str) -> Path:
    """The Windows packer of a cross build, beside its launcher."""
    return ROOT / "build" / arch / "src" / "sfxpack.exe"


def link_map(arch: str) -> Path:
    """The launcher's GNU ld map, written by its link."""
    return ROOT / "build" / arch / "src" / f"launcher-{arch}.map"


def probe(arch: str) -> Path:
    return ROOT / "build" / arch / "bench" / f"probe-{arch}.exe"


def noop(arch: str) -> Path:
    """The setup program of the full runs (bench/probe/noop.c)."""
    return ROOT / "build" / arch / "bench" / f"noop-{arch}.exe"


PEERS = OUT / "peers"  # bench/peers.sh builds the peers here


def peer(name: str, arch: str) -> Path:
    """A peer's self-extractor module: unzipsfx-ARCH.exe, 7zS2-ARCH.sfx."""
    return PEERS / (f"{name}-{arch}.exe" if name == "unzipsfx" else f"{name}-{arch}.sfx")


def peer_missing(name: str) -> str | None:
    """Why a peer cannot be timed, or None when both of its builds are there."""
    failed = PEERS / f"{name}.failed"
    if failed.exists():
        return failed.read_text().strip()
    if not all(peer(name, arch).exists() for arch in ARCHES):
        return "not built (bench/peers.sh, which bench/run.sh runs, builds it)"
    return None


def windows_path(path: Path) -> str:
    """path as a Windows program under Wine names it (drive Z: is the root)."""
    return "Z:" + str(path).replace("/", "\\")


def add_sfxpack(parser: argparse.ArgumentParser) -> None:
    """--sfxpack, which bench/run.sh passes on through SFX_BENCH_SFXPACK."""
    default = os.environ.get("SFX_BENCH_SFXPACK")
    parser.add_argument("--sfxpack", default=default, required=not default,
                        help="the native sfxpack to pack with (default: $SFX_BENCH_SFXPACK)")


def run_measured(command: list[str], **popen_args) -> tuple[int, float, int]:
    """Runs command and gives its exit code, wall seconds and peak resident bytes.

    The peak comes from GNU time, a small parent: a child forked from this (large) Python
    process would report this process's high-water mark as its own through wait4."""
    with tempfile.NamedTemporaryFile(mode="r", suffix=".rss") as rss:
        started = time.perf_counter()
        code = subprocess.call(["/usr/bin/time", "-q", "-f", "%M", "-o", rss.name,
                                *command], **popen_args)
        seconds = time.perf_counter() - started
        kilobytes = int(rss.read().split()[-1])
    return code, seconds, kilobytes * 1024


def median_ratio(figures: dict, key: str, reference: str) -> float:
    """The median of key's seconds over reference's, round by round."""
    return statistics.median(a / b for a, b in zip(figures[key]["s"], figures[reference]["s"]))
