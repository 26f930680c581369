# The bench's one entry: python3 -m bench [SUBCOMMAND] [options], from the tree's root.
# A subcommand is a module of this package with add_arguments(parser) and run(args), listed
# in COMMANDS with its help and the option defaults it sets; without one, the suite runs.
from __future__ import annotations

import argparse
import sys

from . import fuzz_speed, image_memory, packer_speed, stub_size, suite

COMMANDS = {
    "suite": (suite, "every table: time to setup, scale, memory, stub size, packer, calls; "
                     "each figure in rounds until its medians settle (long)", {}),
    "quick": (suite, "the suite without the 1 GB payload (suite --quick)", {"quick": True}),
    "image-memory": (image_memory, "the launcher's memory inside and outside its image, "
                                   "payload section mapped from the file or copied", {}),
    "packer": (packer_speed, "sfxpack build at 1, 2, 4 and all jobs, sfxpack.exe under Wine at "
                             "1 and all, beside pigz -z and 7zz's zip at the same jobs and zip "
                             "-r: time, peak memory, size, same bytes", {}),
    "stub-size": (stub_size, "what the stubs' bytes are made of, from their link maps", {}),
    "fuzz": (fuzz_speed, "every fuzz target a few seconds side by side (fuzz/run.sh): "
                         "executions and executions per second", {}),
}


def main(argv: list[str]) -> None:
    parser = argparse.ArgumentParser(prog="bench/run.sh",
                                     description="The launcher's and the packer's benchmarks.")
    commands = parser.add_subparsers(dest="command", metavar="SUBCOMMAND")
    for name, (module, text, defaults) in COMMANDS.items():
        sub = commands.add_parser(name, help=text, description=text)
        module.add_arguments(sub)
        sub.set_defaults(run=module.run, **defaults)
    # Options alone (bench/run.sh --quick) are the suite's.
    if not argv or (argv[0].startswith("-") and argv[0] not in ("-h", "--help")):
        argv = ["suite", *argv]
    args = parser.parse_args(argv)
    args.run(args)


main(sys.argv[1:])
