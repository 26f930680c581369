#!/usr/bin/env bash
# sfxpack.exe under Wine compares --out with its inputs as Windows compares files: by the
# file system's identity, so a name that differs only in letter case is the same file. Each
# case names the line expected and checks that no input changed.
# Usage: file_safety_wine.sh SFXPACK.EXE LAUNCHER.EXE WORKDIR
set -euo pipefail
sfxpack=$1 stub=$2 work=$3
. "$(dirname "$0")/../support/script_support.sh"
. "$SFX_TOOLS/wine-env.sh"
sfx_wine_prepare

rm -rf "$work" && mkdir -p "$work/dist"
cd "$work"
printf 'the user'"'"'s own program' >dist/setup.exe
printf 'notes' >dist/readme.txt
inputs() { sha256sum dist/setup.exe dist/readme.txt; }
before=$(inputs)

# Runs sfxpack.exe; the exit code in rc, stderr in err.log.
pack() { set +e; wine "$sfxpack" "$@" >out.log 2>err.log </dev/null; rc=$?; set -e; }

# --out spelt Setup.exe is the folder's own setup.exe.
pack build --stub "$stub" --unpack-without-run-file --out 'dist\Setup.exe' dist
[ "$rc" = 1 ] || fail "--out dist\\Setup.exe over dist\\setup.exe: exit $rc: $(cat out.log err.log)"
grep -q "is the input folder's file" err.log || fail "no refusal naming both: $(cat err.log)"
[ "$(inputs)" = "$before" ] || fail "an input changed"

# An output in the folder spelt DIST\ is left out of the next build of dist.
for run in 1 2; do
  pack build --stub "$stub" --unpack-without-run-file --out 'DIST\Out.exe' dist
  [ "$rc" = 0 ] || fail "build $run into DIST\\Out.exe: exit $rc: $(cat err.log)"
  grep -q "lies inside the input folder" err.log || fail "build $run: no warning: $(cat err.log)"
  grep -q ": 2 entries," out.log || fail "build $run packed $(cat out.log)"
done
[ "$(inputs)" = "$before" ] || fail "an input changed"
echo "file safety under Wine: ok"
