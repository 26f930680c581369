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
from .common import (ARCHES, OUT, WINE_PREFIX, add_sfxpack, launcher, log, noop, peer,
                     peer_missing, probe, run_measured, windows_path)
from .wine import Wine

WAYS = ("stored", "deflate")
GOALS = {"setup": 1.3, "scale": 1.2, "memory": 16 << 20, "stub": 128 << 10}
# Rounds per figure at the least (every program of a figure runs once a round, the order
# turned round each time); more follow, up to half as many again, until the medians of the
# per-round ratios move by at most SETTLED with a round. --repeat overrides.
REPEATS = {"one": 7, "small": 9, "typical": 5, "many8k": 5, "many": 3, "large": 3, "gib": 3}
SETTLED = 0.02
# What each launcher figure is a ratio to: the probe doing the same kind of extraction.
REFERENCE = {"stored": "extract", "deflate": "extract-deflate"}
# The payloads timed beside the peers (unzipsfx, 7zS2), ours packed with --no-archive-file
# and ours in a full run: packed from a copy whose setup.exe is a program that ends at once.
PEER_PAYLOADS = ("typical", "large", "gib")
SEVEN_ZIP_LEVEL = 5  # 7zz's default: LZMA2, one solid block of the whole payload here


def runnable(name: str, tree: Path) -> Path:
    """The payload hard-linked beside itself, with its setup.exe the noop program followed by
    the original file's bytes past the program's length (so every file keeps its size), for
    the full runs that start it."""
    out = tree.with_name(f"{name}-run")
    if out.exists():
        shutil.rmtree(out)
    shutil.copytree(tree, out, copy_function=os.link)
    setup = out / payloads.RUN_FILE
    original = (tree / payloads.RUN_FILE).read_bytes()
    program = noop("x86").read_bytes()
    setup.unlink()
    setup.write_bytes(program + original[len(program):])
    shutil.copystat(tree / payloads.RUN_FILE, setup)
    return out


def no_archive_file_refused(sfxpack: Path) -> str | None:
    """Why the --no-archive-file rows are left out, or None when the packer takes it."""
    shown = subprocess.run([str(sfxpack), "build", "--help"], capture_output=True, text=True)
    if "--no-archive-file" not in shown.stdout + shown.stderr:
        return "this sfxpack's build has no --no-archive-file (sfxpack build --help)"
    return None


def seven_zip_archive(name: str, tree: Path) -> Path | str:
    """The payload as a 7z archive made by 7zz, kept while the payload is the same; or why
    there is none."""
    seven = shutil.which("7zz")
    if seven is None:
        return "no 7zz (package 7zip, which tools/setup.sh --bench installs)"
    out = OUT / "peers" / "archives" / f"{name}.7z"
    stamp = out.with_suffix(".stamp")
    payload_stamp = payloads.ensure(payloads.spec(name), OUT).with_suffix(".stamp")
    # Kept across rebuilds of the noop program (the large one takes 7zz minutes): setup.exe
    # is the noop of the day the archive was made, of the same length.
    want = f"{payload_stamp.read_text()} -mx={SEVEN_ZIP_LEVEL}"
    if out.exists() and stamp.exists() and stamp.read_text() == want:
        return out
    out.parent.mkdir(parents=True, exist_ok=True)
    out.unlink(missing_ok=True)
    log(f"payload {name}: 7zz a -mx={SEVEN_ZIP_LEVEL}")
    made = subprocess.run([seven, "a", "-bd", "-bso0", "-t7z", f"-mx={SEVEN_ZIP_LEVEL}",
                           str(out), "."], cwd=tree, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    if made.returncode != 0:
        return f"7zz a failed: {made.stderr.strip()[:200]}"
    stamp.write_text(want)
    return out


def self_extractor(module: Path, archive_bytes, out: Path) -> None:
    """module with the archive appended, as both peers' documentation makes one (copy /b
    module+archive); archive_bytes yields the archive's pieces."""
    with out.open("wb") as f:
        f.write(module.read_bytes())
        for piece in archive_bytes:
            f.write(piece)


def inflated(data: bytes):
    """SFXZIPDATA's archive, inflated piece by piece."""
    inflater = zlib.decompressobj()
    for at in range(0, len(data), 16 << 20):
        yield inflater.decompress(data[at:at + (16 << 20)])
    yield inflater.flush()


def file_pieces(path: Path):
    with path.open("rb") as f:
        while piece := f.read(16 << 20):
            yield piece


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

    def build(self, name: str, tree: Path, way: str, arch: str, kind: str = "launcher",
              options: tuple[str, ...] = ()) -> Path:
        """Packs tree for arch's launcher; kind names the packing (launcher, or nofile for
        --no-archive-file), options are further build options."""
        out = OUT / "packed" / f"{name}-{way}-{kind}-{arch}.exe"
        out.parent.mkdir(parents=True, exist_ok=True)
        command = [str(self.binary), "build", *options, "--run", payloads.RUN_FILE,
                   "--stub", str(stub("launcher", arch)), "--out", str(out), str(tree)]
        if way == "deflate":
            command.insert(2, "--deflate")
        code, seconds, peak = run_measured(command, stdout=subprocess.DEVNULL, env=dict(
            os.environ, SOURCE_DATE_EPOCH="1700000000"))
        if code != 0:
            raise SystemExit(f"sfxpack failed: {' '.join(command)}")
        self.figures[f"{name}-{way}" + ("" if kind == "launcher" else f"-{kind}")] = (
            seconds, peak, os.getloadavg()[0])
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
                              "packer_speed": {}, "skipped": {}}
        self.packed: dict[tuple[str, str, str, str], Path] = {}

    # --- preparation ---------------------------------------------------------------

    def prepare(self, name: str, ways=WAYS, arches=ARCHES) -> None:
        spec = payloads.spec(name)
        log(f"payload {name}: generating (seed {spec.seed})")
        tree = payloads.ensure(spec, OUT)
        if name in PEER_PAYLOADS:
            tree = runnable(name, tree)
        for way in ways:
            log(f"payload {name}: packing, {way}")
            if name in ("typical", "large") and way == ways[0] and shutil.which("zip"):
                self.packer.reference(name, tree)
            base = self.packer.build(name, tree, way,
                                     arches[-1] if name in payloads.BIG else "x86")
            for arch in arches:
                for kind in ("launcher", "probe", *(("baseline",) if BASELINE else ())):
                    out = OUT / "packed" / f"{name}-{way}-{kind}-{arch}.exe"
                    if out != base:
                        self.packer.attach(base, kind, arch, out)
                    self.packed[(name, way, kind, arch)] = out
        if name in PEER_PAYLOADS:
            self.prepare_peers(name, tree, ways, arches)

    def prepare_peers(self, name: str, tree: Path, ways, arches) -> None:
        """Ours packed with --no-archive-file, unzipsfx with the very archives ours carries
        (stored and deflated entries), 7zS2 with the payload as 7zz packs it."""
        skipped = self.results["skipped"]
        refused = no_archive_file_refused(self.packer.binary)
        if refused:
            skipped["nofile"] = refused
        else:
            for way in ways:
                log(f"payload {name}: packing, {way}, --no-archive-file")
                base = self.packer.build(name, tree, way,
                                         arches[-1] if name in payloads.BIG else "x86",
                                         "nofile",
                                         ("--no-archive-file",))
                for arch in arches:
                    out = OUT / "packed" / f"{name}-{way}-nofile-{arch}.exe"
                    if out != base:
                        self.packer.attach(base, "launcher", arch, out)
                    self.packed[(name, way, "nofile", arch)] = out
        missing = peer_missing("unzipsfx")
        if missing:
            skipped["unzipsfx"] = missing
        else:
            for arch in arches:
                for way in ways:
                    data = pe_file.resource_of(self.packed[(name, way, "launcher", arch)],
                                               "SFXZIPDATA")
                    out = OUT / "packed" / f"{name}-{way}-unzipsfx-{arch}.exe"
                    self_extractor(peer("unzipsfx", arch), inflated(data), out)
                    # Its documentation's second step: the entries' offsets moved by the
                    # module's length.
                    subprocess.run(["zip", "-A", str(out)], check=True,
                                   stdout=subprocess.DEVNULL)
                    self.packed[(name, way, "unzipsfx", arch)] = out
        missing = peer_missing("7zS2")
        archive = seven_zip_archive(name, tree) if not missing else missing
        if isinstance(archive, str):
            skipped["7zS2"] = archive
        else:
            for arch in arches:
                out = OUT / "packed" / f"{name}-7z-7zS2-{arch}.exe"
                self_extractor(peer("7zS2", arch), file_pieces(archive), out)
                self.packed[(name, "7z", "7zS2", arch)] = out

    def peer_runs(self, runs: dict, name: str, arch: str, ways) -> None:
        """The rows timed beside the peers: ours in a full run (setup.exe started, waited
        for, all removed), ours with --no-archive-file, unzipsfx extracting into a folder
        that the probe then removes, 7zS2's full run."""
        runs["full"] = (self.packed[(name, "stored", "launcher", arch)], [])
        probe = self.packed[(name, "stored", "probe", arch)]
        folder = probe.with_name(probe.name + ".probe")
        for way in ways:
            suffix = "" if way == "stored" else "-deflate"
            if (name, way, "nofile", arch) in self.packed:
                runs["nofile" + suffix] = (self.packed[(name, way, "nofile", arch)], ["/test"])
            if (name, way, "unzipsfx", arch) in self.packed:
                runs["unzipsfx" + suffix] = [
                    (self.packed[(name, way, "unzipsfx", arch)],
                     ["-qq", "-o", "-d", windows_path(folder)]),
                    (probe, ["remove"])]
        if (name, "7z", "7zS2", arch) in self.packed:
            runs["7zS2"] = (self.packed[(name, "7z", "7zS2", arch)], [])

    def remove_packed(self, name: str) -> None:
        """Deletes a timed payload's packed programs: about eight of a gigabyte each for the
        large payloads, which need not all lie on the disk at once."""
        for key in [k for k in self.packed if k[0] == name]:
            self.packed.pop(key).unlink(missing_ok=True)

    def repeat(self, name: str) -> int:
        return self.args.repeat or REPEATS[name]

    # --- runs ------------------------------------------------------------------------

    def interleaved(self, runs: dict, repeat: int) -> dict:
        """Each program run once a round, the order turned round every round, so that a
        change in the machine's load falls on all of them alike. Rounds go on past repeat
        (up to half as many again) until the median of every per-round ratio to its
        reference moved by at most SETTLED with the last round. Per program: every time, and
        the highest memory peak; with it the rounds run and the load seen. A program is
        (exe, args), or a list of them run one after the other as one figure (a peer's
        extraction, then the probe removing what it wrote): Wine is started once a step, so
        all starts but one are taken off at the idle probe's time of the same round."""
        steps = {key: run if isinstance(run, list) else [run] for key, run in runs.items()}
        times: dict[str, list[float]] = {key: [] for key in runs}
        peaks: dict[str, int] = {key: 0 for key in runs}
        failed: dict[str, str] = {}  # a program's first failing step, by its exit code
        loads = [os.getloadavg()[0]]
        order = list(runs)
        last = None
        rounds = 0
        while rounds < repeat + max(2, repeat // 2):
            for key in order:
                # Writes a run left to the disk go out before the next run starts: each
                # program begins with nothing of another's in flight.
                os.sync()
                seconds = 0.0
                for exe, args in steps[key]:
                    run = self.wine.run([str(exe), *args], pe_file.image_range(exe))
                    if run.exit_code != 0:
                        log(f"  {exe.name} {' '.join(args)}: exit code {run.exit_code}")
                        failed.setdefault(key, f"{exe.name} {' '.join(args)}: exit code "
                                               f"{run.exit_code}")
                    seconds += run.seconds
                    peaks[key] = max(peaks[key], run.private_peak)
                for exe, _ in steps[key]:
                    leftover = exe.with_name(exe.name + ".probe")
                    if leftover.exists():
                        shutil.rmtree(leftover)
                    exe.with_name(exe.name + ".archive").unlink(missing_ok=True)
                times[key].append(seconds)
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
        if "idle" in times:
            for key, program in steps.items():
                times[key] = [t - (len(program) - 1) * idle
                              for t, idle in zip(times[key], times["idle"])]
        return {"rounds": rounds, "load": (min(loads), max(loads)),
                "times": times, "peaks": peaks, "failed": failed}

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
            if name in PEER_PAYLOADS:
                self.peer_runs(runs, name, arch, ways)
            row = self.interleaved(runs, repeat)
            log(f"  {name} {arch}: {row['rounds']} rounds, " + ", ".join(
                f"{k} {statistics.median(v):.2f} s" for k, v in row["times"].items()))
            self.results["setup"][(name, arch)] = row

    def time_native(self, name: str) -> None:
        """Info-ZIP unzip and bsdtar on the same (stored) ZIP, extract and delete."""
        exe = self.packed[(name, "stored", "launcher",
                           "x64" if name in payloads.BIG else ARCHES[0])]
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
            for name in payloads.BIG:
                if quick or name not in self.args.payloads:
                    continue
                self.prepare(name, arches=("x64",))
                self.time_native(name)
                self.time_setup(name, arches=("x64",), repeat=self.repeat(name))
                self.remove_packed(name)
            if not self.args.no_packer:
                log("packer against its peers")
                self.results["packer_speed"] = packer_speed.measure(
                    self.args.sfxpack, [n for n in ("typical", "large")
                                        if n in self.args.payloads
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
    parser.add_argument("--quick", action="store_true",
                        help="skip the payloads of a gigabyte (large, gib)")
    parser.add_argument("--repeat", type=int, default=0,
                        help="rounds per figure at the least (default: 9 for the small "
                             "payload down to 3 for the largest); more follow until the "
                             "medians settle")
    parser.add_argument("--no-trace", action="store_true", help="skip the relay trace")
    parser.add_argument("--no-packer", action="store_true",
                        help="skip the packer against its peers (bench/run.sh packer runs it "
                             "alone)")
    parser.add_argument("--baseline", type=Path,
                        help="a folder with an earlier build's launcher-x86.exe and "
                             "launcher-x64.exe, timed beside today's in the same rounds")
    parser.add_argument("--payloads", nargs="+", default=list(payloads.SPECS),
                        help="only these payloads (small typical many many8k large gib)")


def run(args: argparse.Namespace) -> None:
    global BASELINE
    BASELINE = args.baseline.resolve() if args.baseline else None
    Suite(args).run()
