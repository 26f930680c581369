# The launcher's anonymous memory inside its image and outside it, for a payload section that
# is mapped from the file (page-congruent, as sfxpack lays it out) and for the same file with
# the section moved off the page (as earlier packers left it), side by side in one run, with
# the time of each /test run. The subcommand image-memory (bench/run.sh); not a test.
from __future__ import annotations

import argparse
import os
import shutil
import struct
import subprocess
from pathlib import Path

import pe_file

from . import payloads
from .common import OUT as BENCH_OUT, WINE_PREFIX, add_sfxpack, launcher, log
from .wine import Run, Wine

OUT = BENCH_OUT / "image-memory"
POINTER_TO_RAW_DATA = 20  # in a section header


def off_the_page(packed: Path, out: Path) -> None:
    """The packed file with its last section's bytes one file alignment further on, its
    header following them: the layout earlier packers wrote, a section Wine cannot map.
    (The checksum is left as it was: no loader checks it for a program.)"""
    with open(packed, "rb") as src:
        head = bytearray(src.read(pe_file.HEADER_BYTES))
        image = pe_file.read_image(head)
        last, alignment = image.sections[-1], image.file_alignment
        raw = last.raw_offset
        struct.pack_into("<I", head, last.header + POINTER_TO_RAW_DATA, raw + alignment)
        with open(out, "wb") as dst:
            dst.write(head)
            src.seek(len(head))
            dst.write(src.read(raw - len(head)))
            dst.write(bytes(alignment))
            shutil.copyfileobj(src, dst, 1 << 20)


def run_test(wine: Wine, exe: Path) -> Run:
    result = wine.run([str(exe), "/test"], pe_file.image_range(exe))
    if result.exit_code != 0:
        raise SystemExit(f"{exe} /test exited with {result.exit_code}")
    return result


def add_arguments(parser: argparse.ArgumentParser) -> None:
    add_sfxpack(parser)
    parser.add_argument("--repeat", type=int, default=2, help="rounds (default 2)")
    parser.add_argument("--payloads", default="typical,large",
                        help="comma-separated payloads (default typical,large)")


def run(args: argparse.Namespace) -> None:
    wine = Wine(WINE_PREFIX)
    wine.start()
    rows = []
    for payload in args.payloads.split(","):
        tree = payloads.ensure(payloads.SPECS[payload], BENCH_OUT)
        # A 32-bit stub loads no image of 1 GiB or more.
        for arch in ("x86", "x64") if payload not in payloads.BIG else ("x64",):
            folder = OUT / f"{payload}-{arch}"
            folder.mkdir(parents=True, exist_ok=True)
            mapped, copied = folder / "mapped" / "Setup.exe", folder / "copied" / "Setup.exe"
            for exe in (mapped, copied):
                exe.parent.mkdir(exist_ok=True)
            log(f"packing {payload} for {arch}")
            subprocess.run([args.sfxpack, "build", "--stub", str(launcher(arch)), "--run", payloads.RUN_FILE, "--out", str(mapped), str(tree)],
                           check=True, stdout=subprocess.DEVNULL,
                           env=dict(os.environ, SOURCE_DATE_EPOCH="1700000000"))
            off_the_page(mapped, copied)
            best = {}
            for round_ in range(args.repeat):  # alternating, so load falls on both alike
                for label, exe in (("copied", copied), ("mapped", mapped)):
                    log(f"{payload} {arch} {label} round {round_ + 1}")
                    r = run_test(wine, exe)
                    old = best.get(label)
                    best[label] = (min(r.seconds, old[0]) if old else r.seconds,
                                   max(r.image_peak, old[1]) if old else r.image_peak,
                                   max(r.private_peak, old[2]) if old else r.private_peak,
                                   max(r.total_peak, old[3]) if old else r.total_peak)
            rows.append((payload, arch, best, mapped.stat().st_size))
            for exe in (mapped, copied):
                exe.unlink()
    wine.stop()
    mb = lambda b: f"{b / 1e6:8.1f}"
    print("Launcher /test under Wine: peak anonymous memory (MB) inside the image and outside it,")
    print("payload section off the page (copied) against page-congruent (mapped), same file")
    print(f"{'payload':8} {'arch':4} {'size MB':>8} | {'copied: in':>10} {'out':>8} {'total':>8}"
          f" {'s':>7} | {'mapped: in':>10} {'out':>8} {'total':>8} {'s':>7} | time ratio")
    for payload, arch, best, size in rows:
        c, m = best["copied"], best["mapped"]
        print(f"{payload:8} {arch:4} {mb(size)} | {mb(c[1]):>10} {mb(c[2])} {mb(c[3])} {c[0]:7.2f}"
              f" | {mb(m[1]):>10} {mb(m[2])} {mb(m[3])} {m[0]:7.2f} | {m[0] / c[0]:.2f}")

