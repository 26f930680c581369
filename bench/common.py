# What the bench's subcommands share: where the tree, the builds and the bench's own output
# lie, the progress log, and the packer the bench is given.
from __future__ import annotations

import argparse
import os
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "build" / "bench"
WINE_PREFIX = ROOT / "build" / "bench-wineprefix"
ARCHES = ("x86", "x64")


def log(text: str) -> None:
    print(f"[{time.strftime('%H:%M:%S')}] {text}", file=sys.stderr, flush=True)


def launcher(arch: str) -> Path:
    return ROOT / "build" / arch / "src" / f"launcher-{arch}.exe"


def link_map(arch: str) -> Path:
    """The launcher's GNU ld map, written by its link."""
    return ROOT / "build" / arch / "src" / f"launcher-{arch}.map"


def probe(arch: str) -> Path:
    return ROOT / "build" / arch / "bench" / f"probe-{arch}.exe"


def add_sfxpack(parser: argparse.ArgumentParser) -> None:
    """--sfxpack, which bench/run.sh passes on through SFX_BENCH_SFXPACK."""
    default = os.environ.get("SFX_BENCH_SFXPACK")
    parser.add_argument("--sfxpack", default=default, required=not default,
                        help="the native sfxpack to pack with (default: $SFX_BENCH_SFXPACK)")
