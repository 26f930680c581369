# Executions per second of each fuzz target, every target run side by side for a few
# seconds by fuzz/run.sh (the same flags, memory bounds and corpus as a long run): the
# subcommand fuzz. Which target is slow is what this shows; a long run's length follows.
from __future__ import annotations

import argparse
import os
import re
import subprocess

from . import report
from .common import ROOT

_STAT = re.compile(r"^(\w+): stat::(number_of_executed_units|average_exec_per_sec):\s+(\d+)$")


def add_arguments(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--seconds", type=int, default=10,
                        help="how long every target runs (default 10)")
    parser.add_argument("--targets", default="",
                        help="space-separated targets (default: all that fuzz/run.sh knows)")


def run(args: argparse.Namespace) -> None:
    env = dict(os.environ, SFX_FUZZ_SECONDS=str(args.seconds), SFX_FUZZ_SIDE_BY_SIDE="1")
    command = [str(ROOT / "fuzz" / "run.sh")] + ([args.targets] if args.targets else [])
    done = subprocess.run(command, env=env, cwd=ROOT, stdout=subprocess.PIPE, text=True)
    stats: dict[str, dict[str, int]] = {}
    for line in done.stdout.splitlines():
        m = _STAT.match(line)
        if m:
            stats.setdefault(m.group(1), {})[m.group(2)] = int(m.group(3))
    fastest = max((s.get("average_exec_per_sec", 0) for s in stats.values()), default=0)
    rows = [[target, str(s.get("number_of_executed_units", "?")),
             str(s.get("average_exec_per_sec", "?")),
             f"{s.get('average_exec_per_sec', 0) / fastest:.5f}" if fastest else "?"]
            for target, s in stats.items()]
    notes = [f"every target for {args.seconds} s at once, one process each, on "
             f"{os.cpu_count()} cores shared with whatever else runs; the ratio is to the "
             "fastest target of the same run"]
    if done.returncode != 0:
        notes.append("a target FOUND A FAULT: see build/fuzz/findings")
    report.fuzz_table(rows, notes)
