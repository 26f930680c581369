#!/usr/bin/env bash
# The CMake package as a user gets it: the .deb unpacked into an empty root (dpkg -x), the
# README's "Use from CMake" commands, as the package's own README says them, run over a copy
# of the example it carries (whose CMakeLists.txt is the README's, word for word) with no
# build tree of sfxpack in reach: find_package finds
# the package, sfxpack_add_setup makes Setup.exe and makes it again when its program changes,
# cpack packs the installed tree; both setups run their program under Wine.
# Usage: cmake_example.sh DEB SOURCE_DIR WORKDIR
set -euo pipefail
deb=$1 source_dir=$2 work=$3
. "$(dirname "$0")/common.sh"
need_tools x86_64-w64-mingw32-gcc wine
[ -f "$deb" ] || fail "no package at $deb"
rm -rf "$work" && mkdir -p "$work/user/examples"
cd "$work"
dpkg -x "$deb" root
doc=root/usr/share/doc/sfxpack
cp -r "$doc/examples/cmake" user/examples/cmake
zcat "$doc/README.md.gz" >README.md

# The README's section: its cmake block is the example's CMakeLists.txt, its sh block the
# commands run here.
"${PYTHON:-python3}" - README.md user/examples/cmake/CMakeLists.txt commands.sh <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
section = re.search(r"^### Use from CMake\n(.*?)(?=^##)", text, re.S | re.M)
assert section, "the README has no section \"Use from CMake\""
blocks = dict(re.findall(r"^```(cmake|sh)\n(.*?)^```", section.group(1), re.S | re.M))
assert blocks.get("cmake") == open(sys.argv[2], encoding="utf-8").read(), \
    "the README's CMakeLists.txt is not examples/cmake/CMakeLists.txt"
open(sys.argv[3], "w").write(blocks["sh"])
PY
export CMAKE_PREFIX_PATH=$PWD/root/usr
(cd user && bash -e ../commands.sh) >commands.log 2>&1 || { cat commands.log; fail "the README's commands failed"; }
setup=user/build/hello/Setup.exe package=user/build/hello/hello-1.0.0-win64.exe
for exe in "$setup" "$package"; do
  [ -f "$exe" ] || fail "no $exe: $(cat commands.log)"
  root/usr/bin/sfxpack verify "$exe" >/dev/null || fail "verify refuses $exe"
done
grep -q "stub $PWD/root/usr/share/sfxpack/launcher-x64.exe\$" commands.log ||
  fail "packed with another stub than the package's: $(cat commands.log)"
root/usr/bin/sfxpack info --json "$setup" | "${PYTHON:-python3}" -c '
import json, sys
info = json.load(sys.stdin)
assert [e["path"] for e in info["entries"]] == ["hello.exe"], info["entries"]
strings = info["version"]["strings"]
assert (strings["ProductName"], strings["FileVersion"]) == ("Hello", "1.0.0"), strings
' || fail "Setup.exe is not the example's"
# The cpack setup is packed with the example's OPTIONS, --no-archive-file among them.
root/usr/bin/sfxpack info --json "$package" | "${PYTHON:-python3}" -c '
import json, sys
options = json.load(sys.stdin)["options"]
assert options and options["noArchiveFile"] is True, options
' || fail "the cpack setup does not unpack without an archive file"

# A change of the program makes the setup again; a build without one leaves it.
cp "$setup" before.exe
cmake --build user/build/hello >again.log 2>&1 || { cat again.log; fail "the second build failed"; }
! grep -q "Packing" again.log || fail "a build without changes packed again: $(cat again.log)"
sed -i 's/hello from the setup/hello once more/' user/examples/cmake/hello.c
cmake --build user/build/hello >changed.log 2>&1 || { cat changed.log; fail "the build failed"; }
grep -q "Packing" changed.log || fail "a changed program did not pack again: $(cat changed.log)"
! cmp -s before.exe "$setup" || fail "Setup.exe is the same after its program changed"

. "$SFX_TOOLS/wine-env.sh"
sfx_wine_prepare
trap sfx_wine_stop EXIT
for exe in before.exe "$package"; do
  run=run-$(basename "$exe" .exe)
  mkdir "$run" && cp "$exe" "$run/"
  (cd "$run" && quiet_wine ../$run.log "$(basename "$exe")")
  [ "$(tr -d '\r' <"$run/installed.txt")" = "hello from the setup" ] ||
    fail "$exe did not run its program: $(ls "$run")"
done
echo "cmake example: ok"
