#!/usr/bin/env bash
# Installs what is missing, builds all three presets and runs every test suite: the unit
# tests natively, the contract and end-to-end tests under Wine. Fails if anything fails.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
tools/build-all.sh

. tools/jobs.sh
status=0
for preset in native x86 x64; do
  echo "== ctest --preset $preset"
  # Under Wine a test now and then trips over the shared wineserver of a neighbour that is
  # ending (a file still held for a moment); such a test gets one more try. A real fault
  # fails both.
  retry=()
  [ "$preset" != native ] && retry=(--repeat until-pass:2)
  ctest --preset "$preset" -j "$sfx_test_jobs" "${retry[@]}" || status=1
done
tools/wine-stop.sh
[ "$status" = 0 ] && echo "All suites passed." || echo "Some tests FAILED."
exit "$status"
