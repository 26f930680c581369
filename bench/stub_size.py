# What the stub's bytes are made of, from the GNU ld map the stub's link writes
# (build/<arch>/src/launcher-<arch>.map): bytes per input object, grouped by where the object
# comes from, and the largest functions and tables. The suite prints these tables; the
# subcommand stub-size prints them alone, to see what a change costs: bench/run.sh stub-size
from __future__ import annotations

import argparse
import re
import shutil
import subprocess
from collections import defaultdict
from dataclasses import dataclass
from pathlib import Path

from .common import ARCHES, link_map

# Output sections that take room in the file; .bss takes none, .reloc and .rsrc are made by
# the linker and windres, not by an input object.
LOADED = (".text", ".data", ".rdata", ".eh_frame", ".pdata", ".xdata", ".CRT", ".tls",
          ".idata")

_OUTPUT = re.compile(r"^(\.\w+|/DISCARD/)\s")
_PIECE = re.compile(r"^ (\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(.+)$")
_NAME_ONLY = re.compile(r"^ (\S+)$")
_CONTINUED = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(.+)$")


@dataclass
class Piece:
    output: str  # output section (.text)
    section: str  # input section (.text$_ZN3sfx...)
    size: int
    origin: str  # object, "libz.a(inflate.o)" for an archive member


def _origin(path: str) -> str:
    path = path.strip()
    m = re.match(r"(.*?)([^/]+\.a)\((.+)\)$", path)
    if m:
        return f"{m.group(2)}({m.group(3)})"
    return Path(path).name


def read_map(text: str) -> list[Piece]:
    pieces: list[Piece] = []
    output = None
    pending = None
    for line in text.splitlines():
        out = _OUTPUT.match(line)
        if out:
            output = out.group(1)
            pending = None
            continue
        if output not in LOADED:
            continue
        if pending is not None:
            cont = _CONTINUED.match(line)
            if cont:
                pieces.append(Piece(output, pending, int(cont.group(2), 16),
                                    _origin(cont.group(3))))
            pending = None
            continue
        m = _PIECE.match(line)
        if m and not m.group(1).startswith("*"):
            pieces.append(Piece(output, m.group(1), int(m.group(3), 16), _origin(m.group(4))))
            continue
        alone = _NAME_ONLY.match(line)
        if alone and not alone.group(1).startswith("*"):
            pending = alone.group(1)
    return [p for p in pieces if p.size > 0]


def group_of(origin: str) -> str:
    """Where an object comes from."""
    if origin.startswith("libz.a") or origin.startswith("sfx_stub_zlib"):
        return "zlib"
    # Our libraries, the stub's own objects, and what link-time optimisation made of them.
    if origin.startswith("libsfx_") or origin.endswith(".obj") or ".ltrans" in origin:
        return "launcher"
    if origin.startswith(("libstdc++", "libsupc++")):
        return "C++ runtime"
    if origin.startswith("libgcc_eh"):
        return "unwinder (libgcc_eh)"
    if origin.startswith("libgcc"):
        return "libgcc"
    if origin.startswith(("libmingw", "libmsvcrt", "libmoldname", "crt")):
        return "C runtime (mingw-w64)"
    return "imports and other"


def _zlib_objects(pieces: list[Piece]) -> None:
    # The zlib objects built from source are CMake objects of one target, <name>.c.obj.
    for p in pieces:
        if p.origin.endswith(".c.obj"):
            p.origin = f"sfx_stub_zlib({p.origin[:-len('.c.obj')]}.o)"


def _demangle(names: list[str]) -> list[str]:
    tool = shutil.which("c++filt")
    if not tool or not names:
        return names
    stripped = [n.lstrip("_") if n.startswith("__Z") else n for n in names]
    done = subprocess.run([tool], input="\n".join(stripped), capture_output=True, text=True)
    out = done.stdout.splitlines()
    return out if len(out) == len(names) else names


def _symbol(section: str) -> str:
    # -ffunction-sections names a PE input section .text$<symbol> (ELF style: .text.<symbol>)
    for prefix in (".text$", ".rdata$", ".data$", ".xdata$", ".pdata$", ".text.", ".rdata.",
                   ".data."):
        if section.startswith(prefix) and len(section) > len(prefix):
            return section[len(prefix):]
    return ""


def tables(map_path: Path, top: int = 25) -> str:
    pieces = read_map(map_path.read_text(errors="replace"))
    _zlib_objects(pieces)
    lines: list[str] = []
    total = sum(p.size for p in pieces)

    per_group: dict[str, dict[str, int]] = defaultdict(lambda: defaultdict(int))
    for p in pieces:
        per_group[group_of(p.origin)][p.output] += p.size
    lines.append(f"### {map_path.name}: bytes by origin and output section\n")
    columns = [s for s in LOADED if any(s in g for g in per_group.values())]
    lines.append("| origin | " + " | ".join(columns) + " | total | share |")
    lines.append("|---|" + "---|" * (len(columns) + 2))
    for name, sections in sorted(per_group.items(), key=lambda kv: -sum(kv[1].values())):
        size = sum(sections.values())
        lines.append(f"| {name} | " + " | ".join(str(sections.get(c, 0)) for c in columns) +
                     f" | {size} | {size / total:.0%} |")
    lines.append(f"| (all) | " + " | ".join(
        str(sum(g.get(c, 0) for g in per_group.values())) for c in columns) + f" | {total} | |")

    per_object: dict[str, int] = defaultdict(int)
    for p in pieces:
        per_object[p.origin] += p.size
    lines.append(f"\n### {map_path.name}: the {top} largest objects\n")
    lines.append("| object | origin | bytes |")
    lines.append("|---|---|---|")
    for origin, size in sorted(per_object.items(), key=lambda kv: -kv[1])[:top]:
        lines.append(f"| {origin} | {group_of(origin)} | {size} |")

    named = [(p, _symbol(p.section)) for p in pieces if _symbol(p.section)]
    named.sort(key=lambda ps: -ps[0].size)
    chosen = named[:top]
    shown = _demangle([s for _, s in chosen])
    lines.append(f"\n### {map_path.name}: the {top} largest functions and tables "
                 "(sections of their own)\n")
    lines.append("| bytes | section | symbol | object |")
    lines.append("|---|---|---|---|")
    for (p, _), name in zip(chosen, shown):
        name = name if len(name) <= 90 else name[:87] + "..."
        lines.append(f"| {p.size} | {p.output} | `{name}` | {p.origin} |")
    return "\n".join(lines)


def add_arguments(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("map", type=Path, nargs="*",
                        help="GNU ld maps (default: both stubs' maps in build/)")
    parser.add_argument("--top", type=int, default=25, help="rows of the largest (default 25)")


def run(args: argparse.Namespace) -> None:
    for path in args.map or [link_map(arch) for arch in ARCHES]:
        print(tables(path, args.top))
        print()
