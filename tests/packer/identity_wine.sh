#!/usr/bin/env bash
# Windows' own readers, under Wine, judge a setup that sfxpack.exe packed with an icon and
# version information into the real launcher: GetFileVersionInfoW and VerQueryValueW give the
# fields, ExtractIconExW finds one group and LoadImageW each size; signed with osslsigncode
# afterwards, the file reads the same and the launcher still runs.
# Usage: identity_wine.sh SFXPACK.EXE LAUNCHER.EXE IDENTITY-READER.EXE WORKDIR
set -euo pipefail
sfxpack=$1 stub=$2 reader=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
python=${PYTHON:-python3}
. "$(dirname "$0")/../support/script_support.sh"
need_tools icotool osslsigncode openssl "$python"
. "$SFX_TOOLS/wine-env.sh"
sfx_wine_prepare

rm -rf "$work" && mkdir -p "$work/in" "$work/png" "$work/signed"
cd "$work"
printf 'hello\r\n' >in/readme.txt
"$python" "$here/identity/make_icon.py" png 16 32 256
icotool -c -o app.ico png/icon16.png png/icon32.png -r png/icon256.png
quiet_wine pack.log "$sfxpack" build --stub "$stub" --unpack-without-run-file --out Setup.exe \
  --icon app.ico --file-version 2.7.1.8 --product-name "Demo App" --company-name "Demo Co" \
  --version-string "Build=42" in

expected='fixed 2.7.1.8 product 2.7.1.8
translation 0409 04b0
ProductName=Demo App
CompanyName=Demo Co
FileDescription=Demo App Setup
FileVersion=2.7.1.8
OriginalFilename=Setup.exe
Build=42
groups 1
large 32x32
small 16x16
load 16 16x16
load 32 32x32
load 256 256x256'
read_back() {
  wine "$reader" "$1" ProductName CompanyName FileDescription FileVersion OriginalFilename Build \
    2>/dev/null </dev/null | tr -d '\r'
}
got=$(read_back Setup.exe)
[ "$got" = "$expected" ] || fail "Windows reads otherwise:
$got"

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=sfxpack test" >/dev/null 2>&1
osslsigncode sign -certs cert.pem -key key.pem -in Setup.exe -out signed/Setup.exe \
  >sign.log 2>&1 || fail "osslsigncode sign: $(cat sign.log)"
got=$(read_back signed/Setup.exe)
[ "$got" = "$expected" ] || fail "the signed file reads otherwise:
$got"
(cd signed && quiet_wine ../run.log Setup.exe)
diff -r in signed/Setup.0 || fail "the signed setup did not unpack its folder"
echo "identity under Wine: ok"
