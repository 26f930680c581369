#!/usr/bin/env bash
# A build folder moved after building: its sfxpack finds the stubs beside it in the moved
# tree, as it found them before; with a stub gone it names the folders it looked in.
# Usage: moved_build.sh SFXPACK STUB_X86 STUB_X64 WORKDIR
set -euo pipefail
sfxpack=$1 stub_x86=$2 stub_x64=$3 work=$4
. "$(dirname "$0")/common.sh"
for f in "$sfxpack" "$stub_x86" "$stub_x64"; do [ -f "$f" ] || fail "missing $f"; done
rm -rf "$work" && mkdir -p "$work"
cd "$work"
# The build tree's layout, under another name: build/native/src, build/x86/src, build/x64/src.
mkdir -p moved/native/src moved/x86/src moved/x64/src
cp "$sfxpack" moved/native/src/sfxpack
cp "$stub_x86" moved/x86/src/launcher-x86.exe
cp "$stub_x64" moved/x64/src/launcher-x64.exe
make_setup_folder in
for arch in x86 x64; do
  moved/native/src/sfxpack build "--$arch" --unpack-without-run-file --out "$arch.exe" in >"$arch.log"
  grep -q "stub $PWD/moved/$arch/src/launcher-$arch.exe\$" "$arch.log" ||
    fail "the moved build packed with another stub: $(cat "$arch.log")"
  moved/native/src/sfxpack verify "$arch.exe" >/dev/null || fail "verify refuses $arch.exe"
done

rm moved/x64/src/launcher-x64.exe
status=0
moved/native/src/sfxpack build --x64 --unpack-without-run-file --out none.exe in 2>err.txt || status=$?
[ "$status" = 1 ] || fail "exit $status without a stub"
expected="sfxpack: no launcher-x64.exe found; looked in $PWD/moved/native/src, $PWD/moved/native/share/sfxpack, $PWD/moved/x64/src; give the stub with --stub FILE"
[ "$(cat err.txt)" = "$expected" ] || fail "without a stub it says: $(cat err.txt)"
[ ! -e none.exe ] || fail "an output was written without a stub"
echo "moved build: ok"
