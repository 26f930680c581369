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
  ctest --preset "$preset" -j "$sfx_test_jobs" || status=1
done
tools/wine-stop.sh
[ "$status" = 0 ] && echo "All suites passed." || echo "Some tests FAILED."
exit "$status"
