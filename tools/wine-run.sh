#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's prefix: wine-run.sh prog.exe args...
# It is the cross builds' test emulator, so ctest runs every cross-built test through it.
# The program writes to files, shown once it has ended: a Wine process it brings up (the
# desktop's explorer.exe, or the server) inherits its standard handles and outlives it, and
# ctest, reading the test's output to its end, would wait for that process.
set -e
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
sfx_wine_prepare
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
wine "$@" >"$out" 2>"$err" || status=$?
cat "$out"
cat "$err" >&2
exit "$status"
