#!/usr/bin/env python3
"""Fails when a C or C++ source in git is built by none of the presets, or an e2e case
module in tests/e2e is not listed in tests/e2e/CMakeLists.txt: sources are listed by name,
so a file left out of its list would quietly never be built or run. Run after every preset
(native, x86, x64, fuzz) is configured. A source that a test or custom command compiles
itself counts when a build or test file in its folder or the one above names it."""

import json
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PRESETS = ["native", "x86", "x64", "fuzz"]


def tracked(*patterns: str) -> list[Path]:
    out = subprocess.run(["git", "ls-files", *patterns], cwd=ROOT, check=True,
                         capture_output=True, text=True).stdout
    return [ROOT / line for line in out.splitlines()]


def compiled() -> set[Path]:
    files = set()
    for preset in PRESETS:
        database = ROOT / "build" / preset / "compile_commands.json"
        if not database.is_file():
            sys.exit(f"{database} is missing: configure the {preset} preset first")
        for entry in json.loads(database.read_text()):
            files.add((Path(entry["directory"]) / entry["file"]).resolve())
    return files


def named_nearby(source: Path) -> bool:
    for folder in (source.parent, source.parent.parent):
        for other in [folder / "CMakeLists.txt", *folder.glob("*.py")]:
            if other.is_file() and re.search(rf"\b{re.escape(source.name)}\b", other.read_text()):
                return True
    return False


def main() -> int:
    built = compiled()
    missing = [s for s in tracked("*.c", "*.cpp") if s.resolve() not in built
               and not named_nearby(s)]
    listing = (ROOT / "tests/e2e/CMakeLists.txt").read_text()
    missing += [m for m in tracked("tests/e2e/test_*.py")
                if not re.search(rf"^\s*{re.escape(m.stem)}\s*\)?\s*$", listing, re.MULTILINE)]
    for source in missing:
        print(f"{source.relative_to(ROOT)}: not built or run by any preset; list it by name "
              "in its folder's CMakeLists.txt", file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
