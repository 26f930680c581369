"""What an unpacked folder holds, compared with what its archive says it must hold.

Wine keeps a file's MS-DOS read-only attribute as the Unix permissions: a read-only file has
no write bit. The modification time is the entry's MS-DOS time read as local time; Wine and
this process share the host's time zone."""

from __future__ import annotations

import stat
import time
from pathlib import Path

from fixtures_unpack.archives import Archive


def read_only_on_disk(path: Path) -> bool:
    return not (path.stat().st_mode & (stat.S_IWUSR | stat.S_IWGRP | stat.S_IWOTH))


def tree_problems(root: Path, archive: Archive) -> list[str]:
    """Every difference between the folder root and the archive's tree (empty when the
    folder holds exactly the archive's files and folders, with their bytes, read-only
    state and times)."""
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
        if read_only_on_disk(path) != expected.read_only:
            problems.append(f"{name}: read-only {read_only_on_disk(path)}, "
                            f"wanted {expected.read_only} (mode {path.stat().st_mode:o})")
        wanted_time = time.mktime(expected.date_time + (0, 0, -1))
        if int(path.stat().st_mtime) != int(wanted_time):
            problems.append(f"{name}: modified {time.ctime(path.stat().st_mtime)}, wanted "
                            f"{time.ctime(wanted_time)}")
    return problems

