#!/usr/bin/env bash
# Wine's loader finds what the packer wrote: the packed test stub, run under Wine, reports
# the SFXRECORD and SFXZIPDATA resources and its own manifest, with the sizes info gives;
# signed with osslsigncode afterwards, it runs and finds the same.
# Usage: wine_loader.sh SFXPACK STUB WORKDIR      (exit 77: Wine is not installed)
set -euo pipefail
sfxpack=$1 stub=$2 work=$3
. "$(dirname "$0")/../support/script_support.sh"
need_tools wine osslsigncode openssl
rm -rf "$work" && mkdir -p "$work/in"
cd "$work"
printf 'MZ setup' >in/setup.exe
"$sfxpack" build --stub "$stub" --run setup.exe --out packed.exe in
zipdata=$("$sfxpack" info --json packed.exe |
  "${PYTHON:-python3}" -c 'import json, sys; print(json.load(sys.stdin)["zipData"]["size"])')
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=sfxpack test" >/dev/null 2>&1
osslsigncode sign -certs cert.pem -key key.pem -in packed.exe -out signed.exe >/dev/null

. "$SFX_TOOLS/wine-env.sh"
sfx_wine_prepare
trap sfx_wine_stop EXIT
wine "$stub" | tr -d '\r' >plain.txt
wine packed.exe | tr -d '\r' >packed.txt
cat packed.txt
grep -qx 'SFXRECORD absent' plain.txt || { echo "FAIL: the bare stub has a record"; exit 1; }
grep -qx 'SFXRECORD 2096 version 256' packed.txt || { echo "FAIL: record not found"; exit 1; }
grep -qx "SFXZIPDATA $zipdata zlib" packed.txt || { echo "FAIL: payload not found ($zipdata bytes)"; exit 1; }
grep -qx "$(grep MANIFEST plain.txt)" packed.txt || { echo "FAIL: manifest changed"; exit 1; }
grep -q '^MANIFEST [0-9]' packed.txt || { echo "FAIL: manifest lost"; exit 1; }
wine signed.exe | tr -d '\r' >signed.txt
cmp packed.txt signed.txt || { echo "FAIL: the signed executable finds otherwise"; exit 1; }
echo "wine loader: ok"
