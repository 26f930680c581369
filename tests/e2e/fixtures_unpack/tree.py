"""What an unpacked folder holds, compared with what its archive says it must hold.

Wine keeps a file's read-only attribute as the Unix permissions (no write bit) and its
hidden and system attributes in the extended attribute user.DOSATTRIB ("0x2", "0x6", ...),
absent when neither is set. The modification time is the entry's MS-DOS time read as local
time; Wine and this process share the host's time zone."""

from __future__ import annotations

import os
import stat
import time
from pathlib import Path

from fixtures_unpack.archives import DOS_HIDDEN, DOS_READ_ONLY, DOS_SYSTEM, Archive

WINE_DOS_ATTRIBUTES = "user.DOSATTRIB"


def attributes_on_disk(path: Path) -> int:
    """The read-only, hidden and system bits of the file as Wine shows them."""
    mode = path.stat().st_mode
    bits = 0 if mode & (stat.S_IWUSR | stat.S_IWGRP | stat.S_IWOTH) else DOS_READ_ONLY
    try:
        stored = int(os.getxattr(path, WINE_DOS_ATTRIBUTES).decode("ascii"), 16)
    except OSError:  # not set, or a file system without extended attributes
        stored = 0
    return bits | (stored & (DOS_HIDDEN | DOS_SYSTEM))


def tree_problems(root: Path, archive: Archive) -> list[str]:
    """Every difference between the folder root and the archive's tree (empty when the
    folder holds exactly the archive's files and folders, with their bytes, attributes and
    times)."""
    problems = []
    found = {p.relative_to(root).as_posix() + ("/" if p.is_dir() else "")
             for p in root.rglob("*")}
    wanted = set(archive.files) | set(archive.folders)
    problems += [f"missing {p}" for p in sorted(wanted - found)]
    problems += [f"unexpected {p}" for p in sorted(found - wanted)]
    for name, expected in sorted(archive.files.items()):
        path = root / name
        if not path.is_file():
            continue
        if path.read_bytes() != expected.data:
            problems.append(f"{name}: {path.stat().st_size} bytes differ from the archive's "
                            f"{len(expected.data)}")
        if attributes_on_disk(path) != expected.attributes:
            problems.append(f"{name}: attributes {attributes_on_disk(path):#x}, wanted "
                            f"{expected.attributes:#x} (mode {path.stat().st_mode:o})")
        wanted_time = time.mktime(expected.date_time + (0, 0, -1))
        if int(path.stat().st_mtime) != int(wanted_time):
            problems.append(f"{name}: modified {time.ctime(path.stat().st_mtime)}, wanted "
                            f"{time.ctime(wanted_time)}")
    return problems
