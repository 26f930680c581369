#!/usr/bin/env bash
# Windows' own calls, under Wine, judge what sfxpack.exe packed with a .res of lower-case names
# and a version in two languages: FindResourceExW finds every resource info --json lists, by
# the name and language it lists; GetFileVersionInfoW and LoadImageW give the version and
# icon info --json shows; and an image whose section table verify fails does not start.
# Usage: reading_wine.sh SFXPACK.EXE LAUNCHER.EXE RESOURCE-FINDER.EXE IDENTITY-READER.EXE WORKDIR
set -euo pipefail
sfxpack=$1 stub=$2 finder=$3 reader=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)
python=${PYTHON:-python3}
. "$(dirname "$0")/../support/script_support.sh"
need_tools icotool "$python"
windres=$(command -v i686-w64-mingw32-windres || command -v x86_64-w64-mingw32-windres) ||
  { echo "skip: no windres"; exit 77; }
. "$SFX_TOOLS/wine-env.sh"
sfx_wine_prepare

rm -rf "$work" && mkdir -p "$work/in" "$work/png"
cd "$work"
printf 'hello\r\n' >in/readme.txt
"$windres" -I "$here/reading" -O res -i "$here/reading/license.rc" -o lower.res
"$python" "$here/identity/make_icon.py" png 16 32 256
icotool -c -o app.ico png/icon16.png png/icon32.png -r png/icon256.png
quiet_wine pack.log "$sfxpack" build --stub "$stub" --unpack-without-run-file --out Setup.exe \
  --icon app.ico --resources lower.res in
wine "$sfxpack" info --json Setup.exe 2>/dev/null </dev/null | tr -d '\r' >info.json

# Every resource, asked for as info --json names it.
mapfile -t asks < <("$python" - info.json <<'PY'
import json, sys
info = json.load(open(sys.argv[1]))
for r in info["resources"]:
    for key in ("type", "name"):
        print(r[key] if isinstance(r[key], str) else "#%d" % r[key])
    print(r["language"])
PY
)
wine "$finder" Setup.exe "${asks[@]}" 2>/dev/null </dev/null | tr -d '\r' >found.txt
expected=$("$python" - info.json <<'PY'
import json, sys
info = json.load(open(sys.argv[1]))
for r in info["resources"]:
    ids = [r[k] if isinstance(r[k], str) else "#%d" % r[k] for k in ("type", "name")]
    print("found %s %s %d %d" % (ids[0], ids[1], r["language"], r["size"]))
PY
)
[ "$(cat found.txt)" = "$expected" ] || fail "Windows finds otherwise:
$(diff <(echo "$expected") found.txt)"
grep -qx 'found #10 EULA 1033 .*' found.txt || fail "EULA is not among the resources found"

# The version and icon Windows reads, as info --json shows them.
wine "$reader" Setup.exe ProductName 2>/dev/null </dev/null | tr -d '\r' >identity.txt
expected=$("$python" - info.json <<'PY'
import json, sys
info = json.load(open(sys.argv[1]))
v = info["version"]
print("fixed %s product %s" % (v["fileVersion"], v["productVersion"]))
print("translation %04x %04x" % (v["language"], v["codePage"]))
print("ProductName=%s" % v["strings"]["ProductName"])
print("groups 1")
sizes = sorted({i["width"] for i in info["icon"]["images"] if i["problem"] is None})
print("large %dx%d" % (32, 32))
print("small %dx%d" % (16, 16))
for s in (16, 32, 256):
    print("load %d %dx%d" % (s, s, s) if s in sizes else "load %d none" % s)
PY
)
[ "$(cat identity.txt)" = "$expected" ] || fail "Windows reads another identity:
$(diff <(echo "$expected") identity.txt)"
grep -qx 'ProductName=English' identity.txt || fail "not the English version: $(cat identity.txt)"

# The first section moved off its alignment: verify fails it and Windows does not start it.
# Moved down, into the page the headers leave free, so that it meets the next section for no
# stub's layout, and only its alignment is wrong.
"$python" - Setup.exe bad.exe <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
optional = struct.unpack_from("<H", data, pe + 20)[0]
table = pe + 24 + optional
address = struct.unpack_from("<I", data, table + 12)[0]
struct.pack_into("<I", data, table + 12, address - 0x10)
open(sys.argv[2], "wb").write(data)
PY
if wine "$sfxpack" verify bad.exe >verify.txt 2>&1 </dev/null; then fail "verify passes bad.exe"; fi
grep -q "is not a multiple of the section alignment" verify.txt || fail "verify: $(cat verify.txt)"
mkdir run && cp bad.exe run/ && cp Setup.exe run/
(cd run && quiet_wine ../good.log Setup.exe) || fail "Setup.exe did not run: $(cat good.log)"
[ -d run/Setup.0 ] || fail "Setup.exe did not unpack its folder"
if (cd run && wine bad.exe >../bad.log 2>&1 </dev/null); then fail "Windows started bad.exe"; fi
[ ! -e run/bad.0 ] || fail "bad.exe ran"
echo "reading under Wine: ok"
