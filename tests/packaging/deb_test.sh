#!/usr/bin/env bash
# The Debian package as a user gets it: unpacked into an empty root (dpkg -x), its sfxpack
# packs a folder with the stubs the package carries, no build tree in reach, and the result
# unpacks that folder under Wine. One version throughout, no path of the source tree inside
# sfxpack; the README and the CMake example in its documents; lintian reports no error.
# Usage: deb_test.sh DEB VERSION SOURCE_DIR WORKDIR
set -euo pipefail
deb=$1 version=$2 source_dir=$3 work=$4
. "$(dirname "$0")/common.sh"
[ -f "$deb" ] || fail "no package at $deb"
rm -rf "$work" && mkdir -p "$work"
cd "$work"

[ "$(dpkg-deb -f "$deb" Package)" = sfxpack ] || fail "package name $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
[ "$(basename "$deb")" = "sfxpack_${version}_amd64.deb" ] || fail "file name $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 zlib1g; do
  [[ "$depends" == *"$lib "* ]] || fail "Depends lacks $lib: $depends"
done

# A root of its own, far from the build tree: its sfxpack can only find what it carries.
dpkg -x "$deb" root
doc=usr/share/doc/sfxpack
for f in usr/bin/sfxpack usr/share/sfxpack/launcher-x86.exe usr/share/sfxpack/launcher-x64.exe \
         usr/share/man/man1/sfxpack.1.gz $doc/copyright $doc/README.md.gz \
         $doc/examples/cmake/CMakeLists.txt $doc/examples/cmake/hello.c \
         $doc/examples/cmake/mingw-w64.cmake; do
  [ -f "root/$f" ] || fail "the package lacks /$f"
done
# The guide is this tree's README, and the example the project it walks through.
zcat "root/$doc/README.md.gz" | cmp -s - "$source_dir/README.md" ||
  fail "/$doc/README.md.gz is not the README"
diff -r "$source_dir/examples/cmake" "root/$doc/examples/cmake" ||
  fail "/$doc/examples/cmake is not examples/cmake"
sfxpack=$PWD/root/usr/bin/sfxpack
! grep -qF "$source_dir" "$sfxpack" || fail "sfxpack holds the path of the source tree $source_dir"
[ "$("$sfxpack" --version)" = "sfxpack $version" ] || fail "--version says $("$sfxpack" --version)"
for arch in x86 x64; do
  got=$(stub_version "root/usr/share/sfxpack/launcher-$arch.exe")
  [ "$got" = "$version $version" ] || fail "launcher-$arch.exe's version resource says $got"
done
zcat root/usr/share/man/man1/sfxpack.1.gz | grep -qF -- '\-\-unpack\-without\-run\-file' ||
  fail "the man page lacks build's options"
zcat root/usr/share/man/man1/sfxpack.1.gz | grep -q "$version" || fail "the man page lacks $version"
# The page renders without a warning, and its example stays one command over several lines.
man_warnings=$(MANWIDTH=100 man -l --warnings=all root/usr/share/man/man1/sfxpack.1.gz 2>&1 >man.txt)
[ -z "$man_warnings" ] || fail "the man page renders with warnings: $man_warnings"
grep -A1 -E '^ +sfxpack build --x64 .*--icon app.ico \\$' man.txt | tail -1 |
  grep -qE '^ +--file-version 2' ||
  fail "the man page's example is not one block: $(grep -A3 Example man.txt)"
# The page teaches the use beyond the options: sections of its own for test mode, the exit
# codes, silent deployment, CMake and winget, each with what it is about.
for section in "TEST MODE:Setup.exe /test" "EXIT CODES:1602" "DEPLOYING SILENTLY:--quiet-switch" \
               "CMAKE:sfxpack_add_setup" "WINGET:sfxpack info --winget"; do
  heading=${section%%:*} mention=${section#*:}
  sed -n "/^$heading\$/,/^[A-Z]/p" man.txt | grep -qF -- "$mention" ||
    fail "the man page has no section $heading that mentions $mention"
done
# Each command's usage line stands on a line of its own, under its summary.
for command in build attach info verify; do
  grep -qE "^ +Usage: sfxpack $command " man.txt ||
    fail "the man page runs $command's usage into its summary: $(grep -A3 "^ *$command:" man.txt)"
done

make_setup_folder in
. "$SFX_TOOLS/wine-env.sh"
sfx_wine_prepare
trap sfx_wine_stop EXIT
for arch in x86 x64; do
  mkdir -p "run-$arch"
  "$sfxpack" build "--$arch" --unpack-without-run-file --out "run-$arch/Setup.exe" in >"pack-$arch.log"
  grep -q "stub $PWD/root/usr/share/sfxpack/launcher-$arch.exe\$" "pack-$arch.log" ||
    fail "packed with another stub: $(cat "pack-$arch.log")"
  "$sfxpack" verify "run-$arch/Setup.exe" >/dev/null || fail "verify refuses the $arch setup"
  [ "$("$sfxpack" info --json "run-$arch/Setup.exe" |
       "${PYTHON:-python3}" -c 'import json, sys; print(json.load(sys.stdin)["sfxpack"])')" = "$version" ] ||
    fail "info does not name version $version"
  (cd "run-$arch" && quiet_wine ../run-$arch.log Setup.exe)
  diff -r in "run-$arch/Setup.0" || fail "the $arch setup unpacked something else"
done

lintian_log=$PWD/lintian.log
lintian --fail-on error "$deb" >"$lintian_log" 2>&1 || { cat "$lintian_log"; fail "lintian reports errors"; }
cat "$lintian_log"
echo "deb: ok"
