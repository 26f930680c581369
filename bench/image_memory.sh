#!/usr/bin/env bash
# The launcher's memory inside and outside its image with the payload section mapped from the
# file and read into memory, side by side: bench/image_memory.sh [--repeat N] [--payloads
# typical,large]. Builds the packer and both stubs first; everything lands in build/bench/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
for preset in native x86 x64; do
  cmake --preset "$preset" >/dev/null
done
cmake --build --preset native -j "$jobs" --target sfxpack >/dev/null
for preset in x86 x64; do
  cmake --build --preset "$preset" -j "$jobs" --target launcher >/dev/null
done
exec python3 -B bench/image_memory.py --sfxpack build/native/src/sfxpack "$@"
