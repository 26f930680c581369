#!/usr/bin/env bash
# The Windows zip as a user gets it: unpacked into an empty folder, its sfxpack.exe (x64)
# runs under Wine with the stubs beside it and packs a folder to the same bytes as the Linux
# sfxpack given the same stub.
# Usage: zip_test.sh ZIP LINUX_SFXPACK VERSION SOURCE_DIR WORKDIR
set -euo pipefail
zip=$1 linux=$2 version=$3 source_dir=$4 work=$5
. "$(dirname "$0")/common.sh"
[ -f "$zip" ] || fail "no package at $zip"
[ -x "$linux" ] || fail "no Linux sfxpack at $linux (build the native preset)"
rm -rf "$work" && mkdir -p "$work/unpacked"
cd "$work"
(cd unpacked && unzip -q "$zip")
top=unpacked/sfxpack-$version-win64
[ "$(cd "$top" && ls | sort | tr '\n' ' ')" = "README.txt launcher-x64.exe launcher-x86.exe sfxpack.exe " ] ||
  fail "the zip holds $(cd unpacked && find . -type f | sort | tr '\n' ' ')"
x86_64-w64-mingw32-objdump -f "$top/sfxpack.exe" | grep -q 'file format pei-x86-64' ||
  fail "sfxpack.exe is not an x64 program"
! grep -qF "$source_dir" "$top/sfxpack.exe" || fail "sfxpack.exe holds the path of the source tree"
for arch in x86 x64; do
  got=$(stub_version "$top/launcher-$arch.exe")
  [ "$got" = "$version $version" ] || fail "launcher-$arch.exe's version resource says $got"
done

make_setup_folder in
export SOURCE_DATE_EPOCH=1600000000
. "$SFX_TOOLS/wine-env.sh"
sfx_wine_prepare
quiet_wine version.log "$top/sfxpack.exe" --version
[ "$(tr -d '\r' <version.log)" = "sfxpack $version" ] || fail "--version says $(cat version.log)"
# Each setup under one name in a folder of its own: the name is part of the setup.
for arch in x86 x64; do
  mkdir -p "win-$arch" "linux-$arch"
  quiet_wine "win-$arch.log" "$top/sfxpack.exe" build "--$arch" --run sub/data.bin \
    --out "win-$arch/Setup.exe" in
  grep -q "launcher-$arch.exe" "win-$arch.log" || fail "packed with another stub: $(cat "win-$arch.log")"
  "$linux" build --stub "$top/launcher-$arch.exe" --run sub/data.bin --out "linux-$arch/Setup.exe" \
    in >/dev/null
  cmp "win-$arch/Setup.exe" "linux-$arch/Setup.exe" ||
    fail "the $arch setups of sfxpack.exe and sfxpack differ"
done
echo "windows zip: ok"
