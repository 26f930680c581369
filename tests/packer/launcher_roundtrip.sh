#!/usr/bin/env bash
# The real launcher unpacks what sfxpack.exe packed: both run under Wine. A folder packed
# with --unpack-without-run-file comes out of the launcher's extraction folder as it went in
# (names, bytes, empty folders, read-only); a test-mode run with a run file leaves nothing,
# and so does the same executable signed with osslsigncode afterwards.
# Usage: launcher_roundtrip.sh SFXPACK.EXE LAUNCHER.EXE WORKDIR
set -euo pipefail
sfxpack=$1 stub=$2 work=$3
. "$(dirname "$0")/../support/script_support.sh"
. "$SFX_TOOLS/wine-env.sh"
sfx_wine_prepare

rm -rf "$work" && mkdir -p "$work/in/sub" "$work/in/empty" "$work/run" "$work/test"
cd "$work"
printf 'hello\r\n' >in/readme.txt
head -c 300000 /dev/urandom >in/sub/data.bin
printf 'caf\xc3\xa9' >"in/sub/caf$(printf '\xc3\xa9').txt"
chmod a-w in/readme.txt

quiet_wine pack.log "$sfxpack" build --stub "$stub" --unpack-without-run-file --out run/Setup.exe in
(cd run && quiet_wine ../run.log Setup.exe)
[ -d run/Setup.0 ] || fail "the launcher made no extraction folder: $(ls -A run)"
diff -r in run/Setup.0 || fail "the extracted folder differs from the packed one"
case "$(stat -c %A run/Setup.0/readme.txt)" in
  *w*) fail "readme.txt lost its read-only attribute" ;;
esac
[ ! -e run/Setup ] || fail "the archive file was left behind"

quiet_wine pack-test.log "$sfxpack" build --stub "$stub" --run sub/data.bin --out test/Setup.exe in
(cd test && quiet_wine ../test.log Setup.exe /test)
[ "$(ls -A test)" = "Setup.exe" ] || fail "test mode left $(ls -A test)"

if command -v osslsigncode >/dev/null && command -v openssl >/dev/null; then
  mkdir signed
  openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
    -subj "/CN=sfxpack test" >/dev/null 2>&1
  osslsigncode sign -certs cert.pem -key key.pem -in test/Setup.exe -out signed/Setup.exe \
    >sign.log 2>&1 || fail "osslsigncode sign: $(cat sign.log)"
  (cd signed && quiet_wine ../signed.log Setup.exe /test)
  [ "$(ls -A signed)" = "Setup.exe" ] || fail "the signed setup left $(ls -A signed)"
  # sfxpack.exe, hashing with Windows' own CNG, finds the signed setup whole, and one byte
  # of its headers changed after signing named so.
  quiet_wine verify-signed.log "$sfxpack" verify signed/Setup.exe
  cp signed/Setup.exe changed.exe
  printf 'Z' | dd of=changed.exe bs=1 seek=1000 conv=notrunc status=none
  if wine "$sfxpack" verify changed.exe >verify-changed.log 2>&1 </dev/null; then
    fail "sfxpack.exe verify passes a setup changed after signing: $(cat verify-changed.log)"
  fi
  grep -q ': changed after signing: ' verify-changed.log ||
    fail "sfxpack.exe verify does not name the change: $(cat verify-changed.log)"
fi
echo "launcher round trip: ok"
