"""A stub with its resources, laid out in a folder of its own before the run, for cases that
put something beside it first (a folder left by an earlier run, a file in the way) or change
the folder itself; harness.run_exe then runs it where it lies."""

from __future__ import annotations

import shutil
import tempfile
from pathlib import Path

from harness import attach_resources, stub_path


def stage_stub(arch: str, record: bytes, zipdata: bytes, workdir: Path,
               exe_name: str = "Setup.exe") -> Path:
    """Empties workdir, puts the arch's stub there as exe_name with both resources, and
    returns the executable's path."""
    workdir = Path(workdir)
    if workdir.exists():
        shutil.rmtree(workdir)
    workdir.mkdir(parents=True)
    exe = workdir / exe_name
    shutil.copyfile(stub_path(arch), exe)
    with tempfile.TemporaryDirectory(dir=workdir.parent) as scratch:
        attach_resources(exe, {"SFXZIPDATA": zipdata, "SFXRECORD": record}, Path(scratch))
    return exe
