# Prints the benchmark's figures as tables, each beside its reference and the ratio.
from __future__ import annotations

import json
from pathlib import Path

import payloads
import pe

ROOT = Path(__file__).resolve().parent.parent
MB = 1 << 20


def _table(title: str, header: list[str], rows: list[list[str]], notes: list[str]) -> None:
    widths = [max(len(str(r[i])) for r in [header, *rows]) for i in range(len(header))]
    print(f"\n## {title}\n")
    print("| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print("| " + " | ".join(str(c).ljust(w) for c, w in zip(row, widths)) + " |")
    for note in notes:
        print(f"\n{note}")


def _ratio(a: float, b: float) -> str:
    return f"{a / b:.2f}" if b > 0 else "-"


def _goal(ok: bool) -> str:
    return "yes" if ok else "NO"


def entries(name: str) -> int:
    spec = payloads.SPECS.get(name)
    if spec is None:
        import bench
        spec = bench.EXTRA[name]
    return spec.files


def setup_table(results: dict) -> None:
    rows = []
    for (name, arch), row in results["setup"].items():
        if name == "one":
            continue
        limit = row["extract"][0]
        native = results["native"].get(name, {})
        goal = ""
        if name == "typical":
            goal = _goal(row["stored"][0] <= 1.3 * limit)
        rows.append([name, arch, entries(name), f"{limit:.2f}",
                     f"{row['stored'][0]:.2f}", _ratio(row["stored"][0], limit),
                     f"{row['deflate'][0]:.2f}" if "deflate" in row else "-",
                     _ratio(row["deflate"][0], limit) if "deflate" in row else "-",
                     f"{row['inflate'][0]:.2f} ({_ratio(row['inflate'][0], limit)})",
                     f"{row['idle'][0]:.2f}",
                     _ratio(native["unzip"], limit) if "unzip" in native else "-",
                     _ratio(native["bsdtar"], limit) if "bsdtar" in native else "-", goal])
    _table("Time to setup: `launcher /test` under Wine against the limit probe",
           ["payload", "stub", "entries", "limit s", "stored s", "ratio", "deflate s",
            "ratio", "inflate-only s (of limit)", "idle s", "unzip", "bsdtar",
            "goal <=1.3"], rows,
           ["limit: the probe inflating the same SFXZIPDATA and writing each entry of the "
            "stored archive as its own file, then deleting all (same arch, same toolchain). "
            "inflate-only: the probe inflating to one file. idle: a program that starts, "
            "finds the resource and ends (Wine's start-up, in every figure). unzip, bsdtar: "
            "native Linux extraction and deletion of the same ZIP, as a ratio to the limit. "
            "Best of the runs; wall time including Wine's process start."])


def scale_table(results: dict) -> None:
    rows = []
    for arch in ("x86", "x64"):
        many, few, one = (results["setup"].get((n, arch)) for n in ("many", "many8k", "one"))
        if not (many and few and one):
            continue
        ratios = {}
        for label, key in (("limit probe", "extract"), ("launcher", "stored")):
            n_many, n_few = entries("many"), entries("many8k")
            per_many = (many[key][0] - one[key][0]) / (n_many - 1)
            per_few = (few[key][0] - one[key][0]) / (n_few - 1)
            ratio = ratios[label] = per_many / per_few
            launcher = label == "launcher"
            rows.append([arch, label, f"{many[key][0]:.2f}", f"{few[key][0]:.2f}",
                         f"{one[key][0]:.2f}", f"{per_many * 1e6:.0f}", f"{per_few * 1e6:.0f}",
                         f"{ratio:.2f}",
                         _ratio(ratio, ratios["limit probe"]) if launcher else "",
                         _goal(ratio <= 1.2) if launcher else ""])
    _table("Scale: time per entry, 65,535 entries against 8,192 (1 KiB each, stored)",
           ["stub", "program", "65535 s", "8192 s", "1 entry s", "us/entry 65535",
            "us/entry 8192", "ratio", "against the probe's", "goal <=1.2"], rows,
           ["us/entry = (time - time of the one-entry payload) / (entries - 1): the fixed "
            "cost of a run (Wine's start, the resource) is taken off. Linear is 1.0. Files "
            "sit 256 to a folder in both payloads. The limit probe's own ratio is Wine's scaling "
            "(the same calls per file at both sizes); 'against the probe's' is what the "
            "launcher adds to it."])


def memory_table(results: dict) -> None:
    rows = []
    small = {}
    for (name, arch), row in results["setup"].items():
        if name == "one":
            continue
        wine_own = row["idle"][1]
        for way in ("stored", "deflate"):
            if way not in row:
                continue
            own = row[way][1] - wine_own
            if name == "small":
                small[(arch, way)] = own
            base = small.get((arch, way))
            rows.append([name, arch, way, f"{row[way][1] / MB:.1f}", f"{wine_own / MB:.1f}",
                         f"{own / MB:.1f}", _ratio(own, base) if base else "-",
                         f"{(row['extract'][1] - wine_own) / MB:.1f}", _goal(own < 16 * MB)])
    _table("Memory: the launcher's peak private memory (not its image)",
           ["payload", "stub", "way", "peak MB", "Wine idle MB", "launcher's own MB",
            "against small", "limit probe's own MB", "goal <16 MB"], rows,
           ["Sampled every ~4 ms from /proc/<pid>/smaps of the Wine process: anonymous "
            "pages outside the executable's image range. Wine reads an image's sections "
            "(the payload resource with them) into anonymous memory, which on Windows is the "
            "mapped image, so that range is left out. 'Wine idle' is the same figure for the "
            "idle probe packed with the same payload (Wine's own heap and stacks); the "
            "launcher's own is the difference. GetProcessMemoryInfo is no help under Wine: "
            "it reports the current RssAnon as the peak, image included."])


def stub_table(packed: dict) -> None:
    rows = []
    for arch in ("x86", "x64"):
        launcher = ROOT / "build" / arch / "src" / f"launcher-{arch}.exe"
        probe = ROOT / "build" / arch / "bench" / f"probe-{arch}.exe"
        exe = packed.get(("small", "stored", "launcher", arch))
        overhead = "-"
        if exe:
            overhead = str(exe.stat().st_size - len(pe.resource_of(exe, "SFXZIPDATA")))
        size = launcher.stat().st_size
        rows.append([f"launcher-{arch}.exe", size, f"{size / 1024:.1f}",
                     _ratio(size, 128 << 10), overhead, probe.stat().st_size,
                     _goal(size <= 128 << 10) if arch == "x86" else ""])
    _table("Stub size", ["stub", "bytes", "KiB", "against 128 KiB", "packed minus payload",
                         "probe bytes", "goal <=128 KiB"], rows,
           ["packed minus payload: the small payload packed (stored) minus its SFXZIPDATA "
            "bytes, i.e. the stub, the record and the resource section's overhead."])


def packer_table(figures: dict) -> None:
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
    _table("Packer: sfxpack build, time and peak memory",
           ["payload", "way", "s", "peak RSS MB", "zip -r s", "ratio", "zip peak MB"], rows,
           ["zip -r: Info-ZIP zip deflating the same folder natively (level 6), the "
            "reference. Peak RSS from wait4's rusage."])


def calls_table(results: dict) -> None:
    calls = results.get("calls")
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
            "are left out."])


def print_tables(results: dict, figures: dict, packed: dict, quick: bool) -> None:
    print("\n# Benchmarks" + (" (--quick: no large payload)" if quick else ""))
    setup_table(results)
    scale_table(results)
    memory_table(results)
    stub_table(packed)
    packer_table(figures)
    calls_table(results)
    out = ROOT / "build" / "bench" / "results.json"
    out.write_text(json.dumps({"setup": {f"{k[0]}-{k[1]}": v for k, v in
                                         results["setup"].items()},
                               "native": results["native"], "calls": results["calls"],
                               "packer": figures}, indent=1))
