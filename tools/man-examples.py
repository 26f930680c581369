#!/usr/bin/env python3
"""Sets the examples of a help2man page as blocks, line for line, and each command's usage
line on a line of its own.

help2man reads the indented lines under an "Example" heading of `sfxpack --help` as
paragraphs: a command continued with '\\' falls apart and two commands run together. Each
such section is rewritten as one no-fill block, its lines kept as help2man escaped them.
A command's summary and its "Usage:" line make one paragraph too; a break goes between.
A heading in capitals ("TEST MODE:") is a section of the page of its own, not a sub-section.
Usage: man-examples.py PAGE (rewritten in place)
"""
import re
import sys


def main(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out, in_example, depth = [], False, 0
    for line in lines:
        capitals = re.match(r'^\.SS "([A-Z][A-Z ]*):"$', line)
        if capitals:
            line = ".SH " + capitals.group(1)
        heading = line.startswith((".SS ", ".SH "))
        if in_example and (heading or not line):
            out += [".fi", ".RE"]
            in_example = False
        if in_example:
            # Paragraph and indent requests end up between the lines: drop them.
            if not re.match(r"^\.(IP|HP|PP|TP|P|LP)\b", line):
                # A command's continued lines keep their indent under its first: after a
                # '\' at its end, and within brackets (a CMake command, a shell group).
                previous = out[-1]
                closes = line.startswith(("}", ")"))
                continued = not previous.startswith(".") and previous.endswith("\\e")
                out.append(("    " if continued or depth - closes > 0 else "") + line)
                depth += sum(line.count(c) for c in "({") - sum(line.count(c) for c in ")}")
            continue
        if line.startswith("Usage: ") and out and not out[-1].startswith("."):
            out.append(".br")
        out.append(line)
        if heading and line.startswith('.SS "Example'):
            out += [".RS", ".nf"]
            in_example = True
            depth = 0
    if in_example:
        out += [".fi", ".RE"]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
