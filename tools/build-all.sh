#!/usr/bin/env bash
# Configures and builds the three presets: native (packer, unit tests), x86 and x64 (the
# stubs and their Wine tests).
set -euo pipefail
cd "$(dirname "$0")/.."

. tools/jobs.sh
for preset in native x86 x64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$sfx_jobs"
done
