#!/usr/bin/env bash
# The README's "Publish on winget" commands as a user runs them, read from the README the
# package carries, with the .deb unpacked into an empty root (dpkg -x) and its sfxpack first
# on the PATH: the manifest they write is parsed as YAML and holds, by the schema's fields,
# the setup's SHA-256, switches and codes.
# Usage: winget_example.sh DEB SOURCE_DIR WORKDIR
set -euo pipefail
deb=$1 source_dir=$2 work=$3
. "$(dirname "$0")/common.sh"
[ -f "$deb" ] || fail "no package at $deb"
rm -rf "$work" && mkdir -p "$work/user/dist"
cd "$work"
dpkg -x "$deb" root
zcat root/usr/share/doc/sfxpack/README.md.gz >README.md
printf 'MZ setup' >user/dist/setup.exe

"${PYTHON:-python3}" - README.md commands.sh <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
section = re.search(r"^### Publish on winget\n(.*?)(?=^##)", text, re.S | re.M)
assert section, "the README has no section \"Publish on winget\""
block = re.search(r"^```sh\n(.*?)^```", section.group(1), re.S | re.M)
open(sys.argv[2], "w").write(block.group(1))
PY
(cd user && PATH=$work/root/usr/bin:$PATH bash -e ../commands.sh) >commands.log 2>&1 ||
  { cat commands.log; fail "the README's commands failed"; }
"${PYTHON:-python3}" - "$source_dir/tests/packer/winget/installer-schema.json" \
    user/Demo.App.installer.yaml user/Setup.exe <<'PY' || rc=$?
import hashlib, json, sys
try:
    import jsonschema, yaml
except ImportError as e:
    print("SKIP: %s" % e)
    sys.exit(77)
schema, manifest_file, exe = sys.argv[1:4]
manifest = yaml.safe_load(open(manifest_file))
problems = [e.message for e in jsonschema.Draft202012Validator(json.load(open(schema))).iter_errors(manifest)]
assert not problems, problems
installer = manifest["Installers"][0]
assert installer["Architecture"] == "x64", installer
assert installer["InstallerSha256"] == hashlib.sha256(open(exe, "rb").read()).hexdigest().upper()
assert installer["InstallerSwitches"] == {"Silent": "/S", "SilentWithProgress": "/S"}, installer
codes = {c["InstallerReturnCode"]: c["ReturnResponse"] for c in installer["ExpectedReturnCodes"]}
assert codes[1602] == "cancelledByUser" and codes[112] == "diskFull", codes
PY
[ "${rc:-0}" != 77 ] || exit 77
[ "${rc:-0}" = 0 ] || fail "the manifest is not one winget takes: $(cat user/Demo.App.installer.yaml)"
echo "winget example: ok"
