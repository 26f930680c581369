# The packer against its peers on the typical and large payloads, side by side in rounds:
# sfxpack build at 1, 2, 4 and all jobs (and --deflate at 1 and all), the Windows packer
# sfxpack.exe under Wine at 1 and all jobs, pigz -z at the same jobs and level over the very
# archive sfxpack compresses, 7-Zip's 7z (LZMA2, -mx=9) of the folder at the same jobs and its
# zip (deflate, -mx=9) of the typical folder at the same jobs where 7zz is installed, and
# Info-ZIP's zip -9 -r of the folder (one thread: its only job count). Time, peak memory,
# output size and whether the bytes are the Linux packer's; the subcommand packer, and a table
# of the suite.
from __future__ import annotations

import argparse
import hashlib
import os
import shutil
import subprocess
import time
import zlib
from pathlib import Path

import pe_file

from . import payloads, report
from .common import (LEVEL, ONCE_AFTER_SECONDS, OUT, WINE_PREFIX, add_sfxpack, launcher, log,
                     run_measured, sfxpack_exe)
from .wine import Wine, loader

ROUNDS = {"typical": 3, "large": 1}


def usable_cores() -> int:
    return len(os.sched_getaffinity(0))


def job_counts() -> list[int]:
    return sorted({j for j in (1, 2, 4, usable_cores()) if j <= usable_cores()})


def _measured(command: list[str], **popen) -> tuple[float, int]:
    code, seconds, peak = run_measured(command, **popen)
    if code != 0:
        raise SystemExit(f"failed: {' '.join(command)}")
    return seconds, peak


def _archive_of(packed: Path, archive: Path) -> tuple[int, float]:
    """The archive sfxpack compressed, inflated from its SFXZIPDATA; and its size as one zlib
    stream at LEVEL on one core (the packer's way before its blocks) with the seconds that
    took, here in the same run."""
    data = pe_file.resource_of(packed, "SFXZIPDATA")
    inflater = zlib.decompressobj()
    deflater = zlib.compressobj(LEVEL)
    size = 0
    seconds = 0.0
    with archive.open("wb") as f:
        for at in range(0, len(data), 1 << 20):
            piece = inflater.decompress(data[at:at + (1 << 20)])
            f.write(piece)
            started = time.perf_counter()
            size += len(deflater.compress(piece))
            seconds += time.perf_counter() - started
    started = time.perf_counter()
    size += len(deflater.flush())
    seconds += time.perf_counter() - started
    return size, seconds


def measure(sfxpack: str, names: list[str], rounds: int = 0, wine: Wine | None = None) -> dict:
    """wine: a started Wine of the bench's prefix, for sfxpack.exe; without one, one is
    started here (and stopped again) when the x64 sfxpack.exe has been built."""
    own_wine = wine is None and sfxpack_exe("x64").exists()
    if own_wine:
        wine = Wine(WINE_PREFIX)
        wine.start()
    try:
        return _measure(sfxpack, names, rounds, wine)
    finally:
        if own_wine:
            wine.stop()


def _measure(sfxpack: str, names: list[str], rounds: int, wine: Wine | None) -> dict:
    scratch = OUT / "scratch" / "packer"
    shutil.rmtree(scratch, ignore_errors=True)
    scratch.mkdir(parents=True)
    env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
    stub = scratch / "stub.exe"
    shutil.copy(launcher("x64"), stub)
    exe = sfxpack_exe("x64")
    seven = shutil.which("7zz")
    results: dict = {}
    for name in names:
        tree = payloads.ensure(payloads.spec(name), OUT)
        runs: dict[str, tuple[list[str], Path, dict]] = {}
        for jobs in job_counts():
            for way in ("stored", "deflate"):
                if way == "deflate" and jobs not in (1, usable_cores()):
                    continue
                out = _setup_in(scratch / f"{name}-{way}-{jobs}")
                runs[f"sfxpack {way} -j{jobs}"] = (
                    [sfxpack, "build", "--jobs", str(jobs), "--run", payloads.RUN_FILE,
                     "--stub", str(stub), "--out", str(out), *(["--deflate"] if way == "deflate"
                                                                 else []), str(tree)],
                    out, {"env": env})
        log(f"packer: {name}: the archive sfxpack compresses, and zlib {LEVEL} over it")
        _measured(runs["sfxpack stored -j1"][0], stdout=subprocess.DEVNULL, env=env)
        archive = scratch / f"{name}.zip"
        one_stream, one_stream_seconds = _archive_of(runs["sfxpack stored -j1"][1], archive)
        runs["sfxpack stored -j1"][1].unlink()
        for jobs in job_counts():
            out = scratch / f"{name}-pigz-{jobs}.zz"
            runs[f"pigz -z -{LEVEL} -p{jobs}"] = (
                ["sh", "-c", f'exec pigz -z -{LEVEL} -p {jobs} -c "$1" >"$2"', "pigz",
                 str(archive), str(out)], out, {})
        if wine is not None and exe.exists():
            wine_env = dict(wine.env, SOURCE_DATE_EPOCH="1700000000")
            for jobs in sorted({1, usable_cores()}):
                out = _setup_in(scratch / f"{name}-exe-{jobs}")
                runs[f"sfxpack.exe stored -j{jobs}"] = (
                    [loader(str(exe)), str(exe), "build", "--jobs", str(jobs), "--run",
                     payloads.RUN_FILE, "--stub", str(stub), "--out", str(out), str(tree)],
                    out, {"env": wine_env})
        # 7-Zip's zip threads by file: on the large payload's one file it runs on one thread
        # for minutes at every -mmt, so it is timed on the typical payload only. Its own 7z
        # format (LZMA2) threads by block, on both.
        if seven:
            # On the large payload at fewer jobs it takes ten minutes and more a run.
            for jobs in job_counts() if name != "large" else [usable_cores()]:
                out = scratch / f"{name}-7z-{jobs}.7z"
                runs[f"7zz a -t7z -mx=9 -mmt={jobs}"] = (
                    ["sh", "-c", f'rm -f "$1" && exec "$2" a -bd -bso0 -t7z -mx=9 -mmt={jobs} '
                     '"$1" .', "7zz", str(out), seven], out, {"cwd": tree})
        if seven and name == "typical":
            for jobs in job_counts():
                out = scratch / f"{name}-7z-{jobs}.zip"
                runs[f"7zz a -tzip -mx=9 -mmt={jobs}"] = (
                    ["sh", "-c", f'rm -f "$1" && exec "$2" a -bd -bso0 -tzip -mx=9 -mmt={jobs} '
                     '"$1" .', "7zz", str(out), seven], out, {"cwd": tree})
        zip_out = scratch / f"{name}-zip-9.zip"
        runs["zip -9 -r"] = (["sh", "-c", f'rm -f "$1" && exec zip -q -9 -r -X "$1" .', "zip",
                              str(zip_out)], zip_out, {"cwd": tree})
        figures: dict[str, dict] = {k: {"s": [], "peak": 0, "size": 0} for k in runs}
        count = rounds or ROUNDS.get(name, 1)
        once: set[str] = set()
        for round_ in range(count):
            keys = list(runs) if round_ % 2 == 0 else list(reversed(runs))
            log(f"packer: {name}: round {round_ + 1} of {count}")
            for key in keys:
                if key in once:
                    continue
                command, out, popen = runs[key]
                seconds, peak = _measured(command, stdout=subprocess.DEVNULL, **popen)
                figures[key]["s"].append(seconds)
                if seconds > ONCE_AFTER_SECONDS:
                    once.add(key)
                figures[key]["peak"] = max(figures[key]["peak"], peak)
                figures[key]["size"] = _payload_size(out)
                if key.startswith("sfxpack"):
                    figures[key]["digest"] = _digest(out)
                out.unlink()  # a gigabyte each on the large payload: one at a time on disk
        results[name] = {"figures": figures, "one_stream": one_stream,
                         "one_stream_s": one_stream_seconds, "load": os.getloadavg()[0],
                         "archive": archive.stat().st_size, "cores": usable_cores()}
        archive.unlink()
        log(f"packer: {name}: {results[name]}")
    shutil.rmtree(scratch, ignore_errors=True)
    return results


def _setup_in(folder: Path) -> Path:
    """Every packing's output is a Setup.exe of its own folder: the packer writes the output's
    name into it, so outputs named apart would never be the same bytes."""
    folder.mkdir(parents=True, exist_ok=True)
    return folder / "Setup.exe"


def _digest(path: Path) -> str:
    digest = hashlib.sha256()
    with path.open("rb") as f:
        while piece := f.read(1 << 20):
            digest.update(piece)
    return digest.hexdigest()


def _payload_size(out: Path) -> int:
    if out.suffix == ".exe":
        return len(pe_file.resource_of(out, "SFXZIPDATA"))
    return out.stat().st_size


def add_arguments(parser: argparse.ArgumentParser) -> None:
    add_sfxpack(parser)
    parser.add_argument("--quick", action="store_true", help="skip the large payload")
    parser.add_argument("--repeat", type=int, default=0,
                        help="rounds (default: 3 for typical, 1 for large)")


def run(args: argparse.Namespace) -> None:
    names = ["typical"] if args.quick else ["typical", "large"]
    results = {"packer_speed": measure(args.sfxpack, names, args.repeat)}
    report.packer_speed_table(report.Measured(results, {}, {}, args.quick))
