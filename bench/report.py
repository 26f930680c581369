# Prints the suite's figures as tables, each beside its reference and the ratio. A table is
# a function of what the suite measured (Measured); TABLES lists them in the order printed.
from __future__ import annotations

import json
import os
import re
import statistics
from dataclasses import dataclass

import pe_file

from . import payloads, stub_size
from .common import (ARCHES, LEVEL, ONCE_AFTER_SECONDS, OUT, PEERS, launcher, link_map,
                     median_ratio, probe)

MB = 1 << 20


@dataclass
class Measured:
    results: dict  # what the runs under Wine gave: "setup", "native", "memory", "calls"
    figures: dict  # the packer's runs: "payload-way" -> (seconds, peak bytes, load)
    packed: dict  # (payload, way, kind, arch) -> the packed executable
    quick: bool


def _table(title: str, header: list[str], rows: list[list[str]], notes: list[str]) -> None:
    widths = [max(len(str(r[i])) for r in [header, *rows]) for i in range(len(header))]
    print(f"\n## {title}\n")
    print("| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print("| " + " | ".join(str(c).ljust(w) for c, w in zip(row, widths)) + " |")
    for note in notes:
        print(f"\n{note}")


def fuzz_table(rows: list[list[str]], notes: list[str]) -> None:
    """Each fuzz target's executions in the run and per second (bench/fuzz_speed.py)."""
    _table("Fuzz targets: executions per second", ["target", "executions", "exec/s", "ratio"],
           rows, notes)


def _ratio(a: float, b: float) -> str:
    return f"{a / b:.2f}" if b > 0 else "-"


def _goal(ok: bool) -> str:
    return "yes" if ok else "NO"


def _median(row: dict, key: str) -> float:
    return statistics.median(row["times"][key])


def _spread(row: dict, key: str) -> str:
    """How far apart a program's rounds lay: (slowest - quickest) / median."""
    times = row["times"][key]
    return f"{(max(times) - min(times)) / statistics.median(times):.0%}"


def _timing(row: dict, key: str) -> str:
    """quickest / median, spread."""
    return f"{min(row['times'][key]):.2f} / {_median(row, key):.2f} ±{_spread(row, key)}"


def _paired(row: dict, key: str, reference: str) -> float:
    """The median of key's per-round ratio to reference: a load that changes between rounds
    falls on both."""
    times = row["times"]
    return statistics.median(a / b for a, b in zip(times[key], times[reference]))


def _load_note(rows: list[dict]) -> str:
    lows = [r["load"][0] for r in rows if "load" in r]
    highs = [r["load"][1] for r in rows if "load" in r]
    seen = f"{min(lows):.1f} to {max(highs):.1f}" if lows else "not sampled"
    return (f"Machine load (1-minute average) while these were measured: {seen}, on "
            f"{os.cpu_count()} CPUs. Above about 2 the times are noisy; the paired ratios "
            "less so.")


def entries(name: str) -> int:
    return payloads.spec(name).files


def _against(row: dict, key: str, reference: str) -> str:
    """key's paired ratio to reference, with reference's median time."""
    if reference not in row["times"]:
        return "-"
    return f"{_paired(row, key, reference):.2f} ({_median(row, reference):.2f} s)"


def _has_baseline(results: dict) -> bool:
    return any("stored-baseline" in row["times"] for row in results["setup"].values())


def setup_table(measured: Measured) -> None:
    results = measured.results
    rows = []
    baseline = _has_baseline(results)
    for (name, arch), row in results["setup"].items():
        if name == "one":
            continue
        native = results["native"].get(name, {})
        limit = _median(row, "extract")
        stored = _paired(row, "stored", "extract")
        line = [name, arch, entries(name), row["rounds"],
                f"{row['load'][0]:.1f}-{row['load'][1]:.1f}", _timing(row, "extract"),
                _timing(row, "stored"), f"{stored:.2f}", _goal(stored <= 1.15),
                _against(row, "stored", "archive")]
        if "deflate" in row["times"]:
            deflate = _paired(row, "deflate", "extract-deflate")
            line += [_timing(row, "extract-deflate"), _timing(row, "deflate"),
                     f"{deflate:.2f}", _goal(deflate <= 1.15),
                     _against(row, "deflate", "archive-deflate"),
                     f"{_paired(row, 'deflate', 'extract'):.2f}"]
        else:
            line += ["-"] * 6
        line += [f"{_median(row, 'inflate'):.2f} ({_paired(row, 'inflate', 'extract'):.2f})",
                 f"{_median(row, 'idle'):.2f}",
                 _ratio(native["unzip"], limit) if "unzip" in native else "-",
                 _ratio(native["bsdtar"], limit) if "bsdtar" in native else "-"]
        if baseline:
            line += [f"{_paired(row, f'{way}-baseline', reference):.2f}"
                     if f"{way}-baseline" in row["times"] else "-"
                     for way, reference in (("stored", "extract"),
                                            ("deflate", "extract-deflate"))]
        rows.append(line)
    _table("Time to setup: `launcher /test` under Wine against the limit probes",
           ["payload", "stub", "entries", "rounds", "load", "limit s", "stored s", "ratio",
            "<=1.15", "to archive limit", "deflate limit s", "deflate s", "ratio", "<=1.15",
            "to archive limit", "against stored limit", "inflate-only s (ratio)", "idle s", "unzip", "bsdtar",
            *(["baseline stored ratio", "baseline deflate ratio"] if baseline else [])],
           rows,
           ["Times are quickest / median ±spread ((slowest - quickest) / median) over the "
            "rounds; every program of a row runs once a round, in turn, the order turned "
            "round each round. A ratio is the median of the per-round ratios. limit: the "
            "probe inflating the same SFXZIPDATA once and writing each entry of the stored "
            "archive as its own file, then deleting all (same arch, toolchain and zlib). "
            "deflate limit: the same probe on the --deflate packing, each entry inflated on "
            "the way as it comes. archive limit: the same probe in the launcher's order, "
            "the resource inflated into an archive file first, then that file read back "
            "and each entry written out, then all deleted: what the launcher's design "
            "(an archive file, then its unpacking) costs at the least. 'against stored limit': the deflated run over the stored "
            "limit, the figure earlier runs gave. inflate-only: the probe inflating to one "
            "file. idle: a program that starts, finds the resource and ends (Wine's start-up, "
            "in every figure). unzip, bsdtar: native Linux extraction and deletion of the "
            "same ZIP, over the limit's median. Wall time including Wine's process start."
            + (" baseline: the --baseline stubs (an earlier build) packed with the same "
               "payload, timed in the same rounds, over the same limits." if baseline else ""),
            _load_note(list(results["setup"].values()))])


# The rows of the user's choice: what each program is in the suite's runs, and its label.
CHOICE = (
    ("extract", "limit probe: inflate once, write each file once, delete"),
    ("archive", "probe writing every byte twice (archive file first: that order's floor)"),
    ("extract-deflate", "limit probe on the --deflate packing"),
    ("stored", "ours /test, stored"),
    ("deflate", "ours /test, --deflate"),
    ("nofile", "ours /test, --no-archive-file, stored"),
    ("nofile-deflate", "ours /test, --no-archive-file --deflate"),
    ("full", "ours, full run (setup.exe started and waited for), stored"),
    ("unzipsfx", "Info-ZIP unzipsfx, extract + remove, our stored ZIP"),
    ("unzipsfx-deflate", "Info-ZIP unzipsfx, extract + remove, our deflated ZIP"),
    ("7zS2", "7-Zip 7zS2 (LZMA2), full run"),
)
# Whose rows the suite's "skipped" reasons are, for the notes.
CHOICE_GROUP_NAMES = {"nofile": "ours with --no-archive-file", "unzipsfx": "Info-ZIP unzipsfx",
                      "7zS2": "7-Zip 7zS2"}


def _choice_rows(results: dict) -> list[tuple[str, str, dict]]:
    return [(name, arch, row) for (name, arch), row in results["setup"].items()
            if "full" in row["times"]]


def choice_table(measured: Measured) -> None:
    """Ours beside the peers on the typical and the gigabyte payloads, every figure a ratio to
    the limit probe of the same round, with each program's own peak memory."""
    results = measured.results
    columns = _choice_rows(results)
    if not columns:
        return
    rows = []
    failures: list[str] = []
    for key, label in CHOICE:
        if not any(key in row["times"] for _, _, row in columns):
            continue
        line = [label]
        for name, arch, row in columns:
            if key not in row["times"]:
                line.append("-")
                continue
            if key in row.get("failed", {}):
                line.append("failed")
                failures.append(f"{label}, {name} {arch}: {row['failed'][key]}")
                continue
            own = (row["peaks"][key] - row["peaks"]["idle"]) / MB
            if key == "extract":
                line.append(f"1.00 ({_median(row, key):.2f} s; {own:.1f} MB)")
            else:
                line.append(f"{_paired(row, key, 'extract'):.2f} ({own:.1f} MB)")
        rows.append(line)
    skipped = results.get("skipped", {})
    notes = [f"Not timed: {CHOICE_GROUP_NAMES[group]}: {why}." for group, why in skipped.items()]
    notes += [f"Failed (no figure): {failure}." for failure in failures]
    notes += [
        "Each cell: the median of the per-round ratios of the program's time to the limit "
        "probe's (every program of a column runs once a round, in turn, the order turned round "
        "each round), and in brackets its own peak private memory (anonymous memory outside "
        "its image, less the idle probe's: Wine's own). Wall time under Wine, process start "
        "included. /test unpacks, checks and removes, starting nothing; a full run starts "
        "setup.exe (here a program that ends at once, followed by the payload file's bytes) "
        "and removes everything after it. unzipsfx extracts our very archive (-qq -o -d) "
        "into a folder that the probe then deletes file by file, one Wine start taken off "
        "at the idle probe's time of the same round. 7zS2 unpacks the same tree as 7zz "
        "a -mx=5 packs it (one solid LZMA2 block) into %TEMP%, starts setup.exe, waits and "
        "removes it. Both peers are built here from Debian's source packages with mingw-w64 "
        "(bench/peers.sh): " + _peer_versions() + ".",
        _load_note([row for _, _, row in columns])]
    _table("The user's choice: ours beside the peers, ratios to the limit probe",
           ["run", *[f"{name} {arch} ({entries(name):,} files)" for name, arch, _ in columns]],
           rows, notes)
    advice = []
    for name, arch, row in columns:
        for way, key, reference in (("stored", "nofile", "stored"),
                                    ("--deflate", "nofile-deflate", "deflate")):
            if key not in row["times"]:
                continue
            ratio = _paired(row, key, reference)
            extra = (row["peaks"][key] - row["peaks"][reference]) / MB
            worth = ratio <= 0.95 and row["peaks"][key] - row["peaks"]["idle"] < 16 * MB
            advice.append(
                f"- {name} {arch}, {way}: --no-archive-file takes {ratio:.2f}× the time of "
                f"the archive-first run ({_paired(row, key, 'extract'):.2f} against "
                f"{_paired(row, reference, 'extract'):.2f} of the limit), {extra:+.1f} MB of "
                f"peak memory: {'recommended' if worth else 'not worth it'}.")
    if advice:
        print("\nWhere the bench recommends --no-archive-file (at least 5% less time, and its "
              "own memory under 16 MB):\n")
        print("\n".join(advice))


def _peer_versions() -> str:
    versions = PEERS / "VERSIONS"
    if not versions.exists():
        return "no versions recorded"
    return ", ".join(sorted(set(versions.read_text().split("\n")) - {""}))


def scale_table(measured: Measured) -> None:
    results = measured.results
    rows = []
    used = []
    for arch in ARCHES:
        many, few, one = (results["setup"].get((n, arch)) for n in ("many", "many8k", "one"))
        if not (many and few and one):
            continue
        used += [many, few, one]
        ratios = {}
        programs = [("limit probe", "extract"), ("launcher", "stored")]
        if all("stored-baseline" in r["times"] for r in (many, few, one)):
            programs.append(("baseline", "stored-baseline"))
        for label, key in programs:
            n_many, n_few = entries("many"), entries("many8k")
            m_many, m_few, m_one = (_median(r, key) for r in (many, few, one))
            per_many = (m_many - m_one) / (n_many - 1)
            per_few = (m_few - m_one) / (n_few - 1)
            ratio = ratios[label] = per_many / per_few
            launcher = label != "limit probe"
            rows.append([arch, label, f"{m_many:.2f} ±{_spread(many, key)}",
                         f"{m_few:.2f} ±{_spread(few, key)}", f"{m_one:.2f}",
                         f"{per_many * 1e6:.0f}", f"{per_few * 1e6:.0f}", f"{ratio:.2f}",
                         _ratio(ratio, ratios["limit probe"]) if launcher else "",
                         _goal(ratio <= 1.2) if launcher else ""])
    _table("Scale: time per entry, 65,535 entries against 8,192 (1 KiB each, stored)",
           ["stub", "program", "65535 s", "8192 s", "1 entry s", "us/entry 65535",
            "us/entry 8192", "ratio", "against the probe's", "goal <=1.2"], rows,
           ["us/entry = (median time - median time of the one-entry payload) / (entries - 1): "
            "the fixed cost of a run (Wine's start, the resource) is taken off. Linear is 1.0. "
            "Files sit 256 to a folder in both payloads. The limit probe's own ratio is Wine's "
            "scaling (the same calls per file at both sizes); 'against the probe's' is what "
            "the launcher adds to it.", _load_note(used)])


def memory_table(measured: Measured) -> None:
    results = measured.results
    rows = []
    small = {}
    for (name, arch), row in results["setup"].items():
        if name == "one":
            continue
        peaks = row["peaks"]
        wine_own = peaks["idle"]
        for way in ("stored", "deflate"):
            if way not in peaks:
                continue
            own = peaks[way] - wine_own
            if name == "small":
                small[(arch, way)] = own
            base = small.get((arch, way))
            limit = peaks[REFERENCE_OF[way]] - wine_own
            rows.append([name, arch, way, f"{peaks[way] / MB:.1f}", f"{wine_own / MB:.1f}",
                         f"{own / MB:.1f}", _ratio(own, base) if base else "-",
                         f"{limit / MB:.1f}", _goal(own < 16 * MB)])
    _table("Memory: the launcher's peak private memory (not its image)",
           ["payload", "stub", "way", "peak MB", "Wine idle MB", "launcher's own MB",
            "against small", "its limit probe's own MB", "goal <16 MB"], rows,
           ["Sampled every ~4 ms from /proc/<pid>/smaps of the Wine process: anonymous "
            "pages outside the executable's image range, the highest of all rounds. Wine "
            "reads an image's sections (the payload resource with them) into anonymous "
            "memory, which on Windows is the mapped image, so that range is left out. 'Wine "
            "idle' is the same figure for the idle probe packed with the same payload (Wine's "
            "own heap and stacks); the launcher's own is the difference. GetProcessMemoryInfo "
            "is no help under Wine: it reports the current RssAnon as the peak, image "
            "included.", _load_note(list(results["setup"].values()))])


REFERENCE_OF = {"stored": "extract", "deflate": "extract-deflate"}


def stub_table(measured: Measured) -> None:
    rows = []
    for arch in ARCHES:
        exe = measured.packed.get(("small", "stored", "launcher", arch))
        overhead = "-"
        if exe:
            overhead = str(exe.stat().st_size - len(pe_file.resource_of(exe, "SFXZIPDATA")))
        size = launcher(arch).stat().st_size
        rows.append([f"launcher-{arch}.exe", size, f"{size / 1024:.1f}",
                     _ratio(size, 128 << 10), overhead, probe(arch).stat().st_size,
                     _goal(size <= 128 << 10) if arch == "x86" else ""])
    _table("Stub size", ["stub", "bytes", "KiB", "against 128 KiB", "packed minus payload",
                         "probe bytes", "goal <=128 KiB"], rows,
           ["packed minus payload: the small payload packed (stored) minus its SFXZIPDATA "
            "bytes, i.e. the stub, the record and the resource section's overhead. Sizes do "
            "not depend on the machine's load."])
    for arch in ARCHES:
        if link_map(arch).exists():
            print()
            print(stub_size.tables(link_map(arch), top=15))


def packer_table(measured: Measured) -> None:
    figures = measured.figures
    rows = []
    for name in ("typical", "large"):
        ref = figures.get(f"{name}-zip")
        for way in ("stored", "deflate"):
            fig = figures.get(f"{name}-{way}")
            if not fig:
                continue
            rows.append([name, way, f"{fig[0]:.2f}", f"{fig[1] / MB:.1f}",
                         f"{ref[0]:.2f}" if ref else "-", _ratio(fig[0], ref[0]) if ref else "-",
                         f"{ref[1] / MB:.1f}" if ref else "-"])
    loads = [f[2] for f in figures.values() if len(f) > 2]
    load = f"{min(loads):.1f} to {max(loads):.1f}" if loads else "not sampled"
    _table("Packer: sfxpack build, time and peak memory",
           ["payload", "way", "s", "peak RSS MB", "zip -r s", "ratio", "zip peak MB"], rows,
           ["zip -r: Info-ZIP zip deflating the same folder natively (level 6), the "
            "reference. Peak RSS from GNU time. One run each.",
            f"Machine load (1-minute average) at these runs: {load}, on {os.cpu_count()} CPUs."])


def packer_speed_table(measured: Measured) -> None:
    speed = measured.results.get("packer_speed")
    if not speed:
        return
    for name, r in speed.items():
        figures = r["figures"]
        rows = []
        for key, fig in figures.items():
            jobs = _jobs(key)
            pigz = f"pigz -z -{LEVEL} -p{jobs}"
            rows.append([key, jobs, len(fig["s"]),
                         f"{min(fig['s']):.2f} / {statistics.median(fig['s']):.2f}",
                         f"{median_ratio(figures, key, 'sfxpack stored -j1'):.2f}",
                         f"{statistics.median(fig['s']) / r['one_stream_s']:.2f}",
                         f"{median_ratio(figures, key, pigz):.2f}" if pigz in figures else "-",
                         f"{fig['peak'] / MB:.1f}", f"{fig['size']:,}",
                         f"{fig['size'] / r['one_stream']:.4f}", _same_bytes(figures, key)])
        _table(f"Packer against its peers: {name} payload ({r['archive'] / MB:.0f} MB archive)",
               ["program", "jobs", "runs", "s quickest / median", "× stored -j1",
                "× zlib 9 one core",
                "× pigz same jobs", "peak RSS MB", "output bytes", "size × zlib 9",
                "bytes as Linux -j1"], rows,
               [f"one stream: zlib {LEVEL} over the same archive as one stream on one core (the "
                f"packer's way before its blocks), {r['one_stream_s']:.2f} s of deflate alone in "
                f"this run, {r['one_stream']:,} bytes. pigz reads the very archive sfxpack "
                "compresses (inflated from its SFXZIPDATA); sfxpack's output bytes are its "
                "SFXZIPDATA; zip -9 -r deflates the folder. Ratios: medians of the "
                "per-round ratios; peak RSS from GNU time.",
                f"stored -j1 is the packer on one core, the time of one stream before the blocks; "
                f"zlib 9 one core is the one stream's deflate alone. sfxpack.exe is the x64 "
                f"Windows packer under Wine (wine64), its output compared with the Linux "
                f"packer's at -j1 (stored or --deflate alike); 7zz -tzip is 7-Zip's zip, "
                f"deflate at -mx=9, of the folder (typical only: it threads by file); 7zz -t7z "
                f"its 7z, LZMA2 at -mx=9 (on the large payload at all jobs only); zip -9 -r "
                f"runs on one thread, its one job count. A program whose first run took over "
                f"{ONCE_AFTER_SECONDS} s runs once (runs). Goals: stored at all jobs <= "
                f"0.2 × stored -j1, <= 1.1 × pigz; sfxpack.exe at all jobs <= 0.35 × zlib 9 one "
                f"core; size <= 1.002 × zlib 9. Load (1-minute average) {r['load']:.1f}, on "
                f"{r['cores']} usable cores."])


def _jobs(key: str) -> str:
    """The job count a packer table's program runs at: sfxpack's --jobs, pigz's -p, 7zz's
    -mmt; Info-ZIP's zip has one."""
    found = re.search(r"(?:-j|-p|-mmt=)(\d+)$", key)
    return found.group(1) if found else "1"


def _same_bytes(figures: dict, key: str) -> str:
    """Whether an sfxpack output is the Linux packer's at one job, same way."""
    if "digest" not in figures[key]:
        return "-"
    reference = figures.get("sfxpack deflate -j1" if "deflate" in key else "sfxpack stored -j1")
    if not reference or "digest" not in reference:
        return "-"
    return "yes" if figures[key]["digest"] == reference["digest"] else "NO"


def calls_table(measured: Measured) -> None:
    calls = measured.results.get("calls")
    if not calls:
        return
    names = sorted(set(calls.get("launcher", {})) | set(calls.get("probe", {})),
                   key=lambda n: -calls.get("launcher", {}).get(n, 0))
    rows = [[n, f"{calls.get('launcher', {}).get(n, 0):.2f}",
             f"{calls.get('probe', {}).get(n, 0):.2f}"] for n in names]
    rows.append(["(all)", f"{sum(calls.get('launcher', {}).values()):.2f}",
                 f"{sum(calls.get('probe', {}).values()):.2f}"])
    _table("Calls per extracted file (Wine relay trace, x64, stored)",
           ["function", "launcher", "limit probe"], rows,
           ["Calls the program makes itself into any DLL (return address inside its own image; "
            "the C runtime's calls into kernel32 are not counted, the program's calls into "
            "msvcrt are): 257 entries minus one entry, per file. Calls under 0.5 per file "
            "are left out. Counts do not depend on the machine's load."])


TABLES = (choice_table, setup_table, scale_table, memory_table, stub_table, packer_table, packer_speed_table,
          calls_table)


def print_tables(measured: Measured) -> None:
    print("\n# Benchmarks" + (" (--quick: no payload of a gigabyte)" if measured.quick else ""))
    for table in TABLES:
        table(measured)
    results = measured.results
    (OUT / "results.json").write_text(json.dumps(
        {"setup": {f"{k[0]}-{k[1]}": v for k, v in results["setup"].items()},
         "native": results["native"], "calls": results["calls"], "packer": measured.figures,
         "skipped": results.get("skipped", {}),
         "packer_speed": results.get("packer_speed")},
        indent=1))
