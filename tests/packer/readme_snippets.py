# The README's deployment snippets held to what sfxpack prints, so that they cannot drift: the
# winget manifest section under "Deploying silently" is what `info --winget` prints for the
# setup the section's build command makes (its SHA-256 aside), the exit-code table is the one
# `sfxpack help build` prints (src/format/exit_codes.h), and the codes the Intune line and
# "Publish on winget" name are the manifest's.
# Usage: readme_snippets.py SFXPACK STUB-X64 README WORKDIR
import os
import re
import shlex
import shutil
import subprocess
import sys

sfxpack, stub_x64, readme_path, work = sys.argv[1:5]
readme = open(readme_path, encoding="utf-8").read()
failures = []


def check(what, ok, detail=""):
    print(("ok: " if ok else "FAIL: ") + what + ("" if ok else ": " + detail))
    if not ok:
        failures.append(what)


def section(title):
    """The text under a heading of that title, down to the next heading of its level or above
    (a line in a fenced block is no heading)."""
    lines = readme.split("\n")
    fenced = False
    start = level = None
    for i, line in enumerate(lines):
        if line.startswith("```"):
            fenced = not fenced
        heading = None if fenced else re.match(r"(#+) (.*)", line)
        if heading and start is None and heading.group(2) == title:
            start, level = i + 1, len(heading.group(1))
        elif heading and start is not None and len(heading.group(1)) <= level:
            return "\n".join(lines[start:i]) + "\n"
    assert start is not None, "the README has no section %r" % title
    return "\n".join(lines[start:]) + "\n"


def blocks(text, language):
    return re.findall(r"^```%s\n(.*?)^```" % language, text, re.M | re.S)


def run(args):
    result = subprocess.run([sfxpack] + args, capture_output=True, text=True)
    assert result.returncode == 0, "sfxpack %s: %s" % (args, result.stderr)
    return result


deploying = section("Deploying silently")
publishing = section("Publish on winget")

# The section's build command, run as written on a folder holding setup.exe.
shutil.rmtree(work, ignore_errors=True)
os.makedirs(os.path.join(work, "dist"))
with open(os.path.join(work, "dist", "setup.exe"), "wb") as f:
    f.write(b"MZ setup")
command = next(b for b in blocks(deploying, "sh") if "sfxpack build" in b)
args = shlex.split(command.replace("\\\n", " "))
assert args[:2] == ["sfxpack", "build"], args
args = [{"--x64": "--stub=" + stub_x64}.get(a, a) for a in args[1:]]
args[args.index("--out") + 1] = os.path.join(work, "Setup.exe")
args[args.index("dist/")] = os.path.join(work, "dist")
run(args)

# The manifest section: what info --winget prints for it, the address the snippet shows.
snippet = next(b for b in blocks(deploying, "yaml") if "InstallerType" in b)
url = re.search(r"InstallerUrl: '([^']*)'", snippet)
url = url.group(1) if url else "https://example.org/Setup.exe"  # the comparison then fails
printed = run(["info", "--winget", "--installer-url", url, os.path.join(work, "Setup.exe")]).stdout
sha = re.search(r"InstallerSha256: (\w+)", printed).group(1)
expected = snippet.replace("<the SHA-256 of Setup.exe>", sha)
check("the winget snippet is what info --winget prints", printed == expected,
      "\n--- README\n%s--- info --winget\n%s" % (expected, printed))
manifest_codes = [(int(c), r) for c, r in re.findall(
    r"InstallerReturnCode: (\d+)\n\s+ReturnResponse: (\w+)", printed)]

# The exit-code table, as the help prints it from src/format/exit_codes.h.
help_text = run(["help", "build"]).stdout
table = help_text[help_text.index("ends with these codes"):].split("\n\n")[0].split("\n")[1:]
rows = []
for line in table:
    if re.match(r"  \d", line):
        code, meaning = line.split(None, 1)
        rows.append([int(code), meaning])
    else:
        rows[-1][1] += " " + line.strip()
readme_rows = [[int(c), m.replace("`", "").strip()]
               for c, m in re.findall(r"^\| (\d+) \| (.*) \|$", deploying, re.M)]
check("the README's exit-code table is the help's", readme_rows == rows,
      "\n%s\n%s" % (readme_rows, rows))

# The codes the prose names: the Intune line, and the responses "Publish on winget" lists.
intune = re.search(r"every other code \(([\d,\s]+)\) Failed", deploying)
check("the Intune line names the manifest's codes",
      intune and [int(c) for c in re.split(r",\s*", intune.group(1))] == [c for c, _ in
                                                                           manifest_codes],
      intune.group(1) if intune else "no Intune line")
listed = re.search(r"as the exit-code\s+table maps them: ([^)]*)\)", publishing)
check("Publish on winget names the manifest's responses",
      listed and [(int(c), r) for c, r in re.findall(r"(\d+)\s+(\w+)", listed.group(1))] ==
      manifest_codes, listed.group(1) if listed else "no list of responses")
check("the manifest maps every code the table gives a response",
      len(manifest_codes) >= 4 and all(c in [r[0] for r in rows] for c, _ in manifest_codes),
      str(manifest_codes))

sys.exit(1 if failures else 0)
