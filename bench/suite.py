# The benchmark suite: generates the payloads, packs them with sfxpack, runs the launcher
# stubs and the reference probes under Wine side by side, and prints every figure as a
# ratio against a reference measured in the same run. Not a test: nothing here fails on a
# time. The subcommands suite and quick (bench/run.sh, which builds what it needs first).
from __future__ import annotations

import argparse
import os
import re
import shutil
import statistics
import subprocess
import time
import zlib
from collections import Counter
from pathlib import Path

import pe_file

from . import packer_speed, payloads, report
from .common import (ARCHES, OUT, WINE_PREFIX, add_sfxpack, launcher, log, probe,
                     run_measured)
from .wine import Wine

WAYS = ("stored", "deflate")
GOALS = {"setup": 1.3, "scale": 1.2, "memory": 16 << 20, "stub": 128 << 10}
# Rounds per figure at the least (every program of a figure runs once a round, the order
# turned round each time); more follow, up to half as many again, until the medians of the
# per-round ratios move by at most SETTLED with a round. --repeat overrides.
REPEATS = {"one": 7, "small": 9, "typical": 5, "many8k": 5, "many": 3, "large": 3}
SETTLED = 0.02
# What each launcher figure is a ratio to: the probe doing the same kind of extraction.
REFERENCE = {"stored": "extract", "deflate": "extract-deflate"}


def paired(times: dict[str, list[float]], key: str, reference: str) -> list[float]:
    """key's time over reference's, round by round."""
    return [a / b for a, b in zip(times[key], times[reference]) if b > 0]


# --baseline: a folder holding an earlier build's launcher-x86.exe and launcher-x64.exe,
# run in the same rounds as today's (as "stored-baseline" and "deflate-baseline").
BASELINE: Path | None = None


def stub(kind: str, arch: str) -> Path:
    if kind == "baseline":
        return BASELINE / f"launcher-{arch}.exe"
    if kind == "launcher":
        return launcher(arch)
    return probe(arch)


class Packer:
    """sfxpack, timed; variants for other stubs get the same two resources by attach."""

    def __init__(self, binary: Path):
        self.binary = binary
        self.figures: dict[str, tuple[float, int, float]] = {}  # seconds, peak, load

    def build(self, name: str, tree: Path, way: str, arch: str) -> Path:
        out = OUT / "packed" / f"{name}-{way}-launcher-{arch}.exe"
        out.parent.mkdir(parents=True, exist_ok=True)
        command = [str(self.binary), "build", "--run", payloads.RUN_FILE,
                   "--stub", str(stub("launcher", arch)), "--out", str(out), str(tree)]
        if way == "deflate":
            command.insert(2, "--deflate")
        code, seconds, peak = run_measured(command, stdout=subprocess.DEVNULL, env=dict(
            os.environ, SOURCE_DATE_EPOCH="1700000000"))
        if code != 0:
            raise SystemExit(f"sfxpack failed: {' '.join(command)}")
        self.figures[f"{name}-{way}"] = (seconds, peak, os.getloadavg()[0])
        return out

    def reference(self, name: str, tree: Path) -> None:
        """Info-ZIP zip packing the same folder (deflate, level 6), for scale."""
        out = OUT / "scratch" / f"{name}.zip"
        out.parent.mkdir(parents=True, exist_ok=True)
        out.unlink(missing_ok=True)
        _, seconds, peak = run_measured(["zip", "-q", "-r", "-X", str(out), "."], cwd=tree)
        self.figures[f"{name}-zip"] = (seconds, peak, os.getloadavg()[0])
        out.unlink(missing_ok=True)

    def attach(self, packed: Path, kind: str, arch: str, out: Path) -> None:
        data = packed.read_bytes()
        scratch = OUT / "scratch"
        scratch.mkdir(exist_ok=True)
        (scratch / "record").write_bytes(pe_file.resource(data, "SFXRECORD"))
        (scratch / "zipdata").write_bytes(pe_file.resource(data, "SFXZIPDATA"))
        subprocess.run([str(self.binary), "attach", "--stub", str(stub(kind, arch)),
                        "--record", str(scratch / "record"), "--zipdata",
                        str(scratch / "zipdata"), "--out", str(out)],
                       check=True, stdout=subprocess.DEVNULL)


class Suite:
    def __init__(self, args: argparse.Namespace):
        self.args = args
        self.wine = Wine(WINE_PREFIX)
        self.packer = Packer(Path(args.sfxpack))
        self.results: dict = {"setup": {}, "native": {}, "memory": {}, "calls": {},
                              "packer_speed": {}}
        self.packed: dict[tuple[str, str, str, str], Path] = {}

    # --- preparation ---------------------------------------------------------------

    def prepare(self, name: str, ways=WAYS, arches=ARCHES) -> None:
        spec = payloads.spec(name)
        log(f"payload {name}: generating (seed {spec.seed})")
        tree = payloads.ensure(spec, OUT)
        for way in ways:
            log(f"payload {name}: packing, {way}")
            if name in ("typical", "large") and way == ways[0] and shutil.which("zip"):
                self.packer.reference(name, tree)
            base = self.packer.build(name, tree, way, arches[-1] if name == "large" else "x86")
            for arch in arches:
                for kind in ("launcher", "probe", *(("baseline",) if BASELINE else ())):
                    out = OUT / "packed" / f"{name}-{way}-{kind}-{arch}.exe"
                    if out != base:
                        self.packer.attach(base, kind, arch, out)
                    self.packed[(name, way, kind, arch)] = out

    def repeat(self, name: str) -> int:
        return self.args.repeat or REPEATS[name]

    # --- runs ------------------------------------------------------------------------

    def interleaved(self, runs: dict[str, tuple[Path, list[str]]], repeat: int) -> dict:
        """Each program run once a round, the order turned round every round, so that a
        change in the machine's load falls on all of them alike. Rounds go on past repeat
        (up to half as many again) until the median of every per-round ratio to its
        reference moved by at most SETTLED with the last round. Per program: every time, and
        the highest memory peak; with it the rounds run and the load seen."""
        times: dict[str, list[float]] = {key: [] for key in runs}
        peaks: dict[str, int] = {key: 0 for key in runs}
        loads = [os.getloadavg()[0]]
        order = list(runs)
        last = None
        rounds = 0
        while rounds < repeat + max(2, repeat // 2):
            for key in order:
                exe, args = runs[key]
                # Writes a run left to the disk go out before the next run starts: each
                # program begins with nothing of another's in flight.
                os.sync()
                run = self.wine.run([str(exe), *args], pe_file.image_range(exe))
                if run.exit_code != 0:
                    log(f"  {exe.name} {' '.join(args)}: exit code {run.exit_code}")
                times[key].append(run.seconds)
                peaks[key] = max(peaks[key], run.private_peak)
                leftover = exe.with_name(exe.name + ".probe")
                if leftover.exists():
                    shutil.rmtree(leftover)
                exe.with_name(exe.name + ".archive").unlink(missing_ok=True)
            order.reverse()
            rounds += 1
            loads.append(os.getloadavg()[0])
            if rounds < repeat:
                continue
            now = {key: statistics.median(paired(times, key, ref))
                   for key, ref in REFERENCE.items() if key in times and ref in times}
            if last is not None and all(abs(now[k] - last[k]) <= SETTLED * last[k]
                                        for k in now):
                break
            last = now
        return {"rounds": rounds, "load": (min(loads), max(loads)),
                "times": times, "peaks": peaks}

    def time_setup(self, name: str, arches=ARCHES, ways=WAYS, repeat: int = 2) -> None:
        for arch in arches:
            probe = self.packed[(name, "stored", "probe", arch)]
            runs = {mode: (probe, [mode]) for mode in ("idle", "inflate", "extract", "archive")}
            for way in ways:
                if way == "deflate":
                    deflated = self.packed[(name, way, "probe", arch)]
                    runs["extract-deflate"] = (deflated, ["extract"])
                    runs["archive-deflate"] = (deflated, ["archive"])
                runs[way] = (self.packed[(name, way, "launcher", arch)], ["/test"])
                if BASELINE:
                    runs[f"{way}-baseline"] = (self.packed[(name, way, "baseline", arch)],
                                               ["/test"])
            row = self.interleaved(runs, repeat)
            log(f"  {name} {arch}: {row['rounds']} rounds, " + ", ".join(
                f"{k} {statistics.median(v):.2f} s" for k, v in row["times"].items()))
            self.results["setup"][(name, arch)] = row

    def time_native(self, name: str) -> None:
        """Info-ZIP unzip and bsdtar on the same (stored) ZIP, extract and delete."""
        exe = self.packed[(name, "stored", "launcher", ARCHES[0] if name != "large" else "x64")]
        archive = OUT / "zips" / f"{name}.zip"
        archive.parent.mkdir(exist_ok=True)
        archive.write_bytes(zlib.decompress(pe_file.resource_of(exe, "SFXZIPDATA")))
        target = OUT / "zips" / f"{name}.out"
        row = {}
        for tool, command in (("unzip", ["unzip", "-qq", "-o", str(archive), "-d", str(target)]),
                              ("bsdtar", ["bsdtar", "-xf", str(archive), "-C", str(target)])):
            if shutil.which(command[0]) is None:
                continue
            best = None
            for _ in range(2):
                target.mkdir(parents=True, exist_ok=True)
                started = time.perf_counter()
                subprocess.run(command, check=True)
                shutil.rmtree(target)
                seconds = time.perf_counter() - started
                best = seconds if best is None else min(best, seconds)
            row[tool] = best
        archive.unlink()
        self.results["native"][name] = row

    # --- call counts -----------------------------------------------------------------

    def count_calls(self) -> None:
        """Calls each program makes itself (return address inside its image) into the
        system DLLs, from a Wine relay trace, per extracted file: the difference between
        the 256-entry and the one-entry payload, over 256 files."""
        # Every DLL is traced (a RelayInclude list would narrow it; none is set in this
        # prefix), and the calls are picked by their return address.
        self.wine.run(["reg", "delete", r"HKCU\Software\Wine\Debug", "/v", "RelayInclude",
                       "/f"], None)
        for kind, args in (("launcher", ["/test"]), ("probe", ["extract"])):
            counts = {}
            for name in ("one", "calls"):
                exe = self.packed[(name, "stored", kind, "x64")]
                counts[name] = self._trace(exe, args)
            files = payloads.EXTRA["calls"].files - payloads.EXTRA["one"].files
            per_file = {fn: (counts["calls"][fn] - counts["one"].get(fn, 0)) / files
                        for fn in counts["calls"]}
            self.results["calls"][kind] = {k: v for k, v in per_file.items() if v >= 0.5}

    def _trace(self, exe: Path, args: list[str]) -> Counter:
        image = pe_file.image_range(exe)
        trace = OUT / "scratch" / "relay.txt"
        with open(trace, "w") as err:
            self.wine.run([str(exe), *args], None, {"WINEDEBUG": "+relay"}, stderr=err)
        pattern = re.compile(r"Call ([\w.]+)\.(\w+)\(.*\) ret=([0-9a-f]+)$")
        counts: Counter = Counter()
        with open(trace, errors="replace") as f:
            for line in f:
                m = pattern.search(line)
                if m and int(m.group(3), 16) in image:
                    counts[f"{m.group(1).lower()}.{m.group(2)}"] += 1
        trace.unlink()
        return counts

    # --- the whole run ---------------------------------------------------------------

    def run(self) -> None:
        quick = self.args.quick
        names = [n for n in ("small", "typical", "many", "many8k") if n in self.args.payloads]
        self.wine.start()
        try:
            self.prepare("one", ways=("stored",))
            self.prepare("calls", ways=("stored",), arches=("x64",))
            for arch in ARCHES:  # the first start of each kind of Wine process is slower
                self.wine.run([str(self.packed[("one", "stored", "probe", arch)]), "idle"], None)
            for name in names:
                ways = WAYS if name in ("small", "typical") else ("stored",)
                self.prepare(name, ways=ways)
            log("time to setup")
            for name in names:
                self.time_native(name)
                ways = WAYS if name in ("small", "typical") else ("stored",)
                self.time_setup(name, ways=ways, repeat=self.repeat(name))
            self.time_setup("one", ways=("stored",), repeat=self.repeat("one"))
            if not quick and "large" in self.args.payloads:
                self.prepare("large", arches=("x64",))
                self.time_native("large")
                self.time_setup("large", arches=("x64",), repeat=self.repeat("large"))
            log("packer against its peers")
            self.results["packer_speed"] = packer_speed.measure(
                self.args.sfxpack, [n for n in ("typical", "large") if n in self.args.payloads
                                    and not (quick and n == "large")], wine=self.wine)
            if not self.args.no_trace:
                log("relay trace: calls per file")
                self.count_calls()
        finally:
            self.wine.stop()
        report.print_tables(report.Measured(self.results, self.packer.figures, self.packed,
                                            quick))


def add_arguments(parser: argparse.ArgumentParser) -> None:
    add_sfxpack(parser)
    parser.add_argument("--quick", action="store_true", help="skip the large payload")
    parser.add_argument("--repeat", type=int, default=0,
                        help="rounds per figure at the least (default: 9 for the small "
                             "payload down to 3 for the largest); more follow until the "
                             "medians settle")
    parser.add_argument("--no-trace", action="store_true", help="skip the relay trace")
    parser.add_argument("--baseline", type=Path,
                        help="a folder with an earlier build's launcher-x86.exe and "
                             "launcher-x64.exe, timed beside today's in the same rounds")
    parser.add_argument("--payloads", nargs="+", default=list(payloads.SPECS),
                        help="only these payloads (small typical many many8k large)")


def run(args: argparse.Namespace) -> None:
    global BASELINE
    BASELINE = args.baseline.resolve() if args.baseline else None
    Suite(args).run()
