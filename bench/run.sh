#!/usr/bin/env bash
# Runs the benchmark suite and prints its tables: bench/run.sh [--quick] [--repeat N]
# [--no-trace] [--payloads NAME...] [--baseline DIR]. Builds the packer, both stubs and the probes first; everything it makes
# (payloads, packed executables, its own Wine prefix, results.json) lands in build/bench/.
# Not a test: it never fails on a figure, and neither CI nor test.sh runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
. tools/jobs.sh
if [ -z "${SFX_BENCH_SFXPACK:-}" ]; then
  cmake --preset native >/dev/null
  cmake --build --preset native -j "$sfx_jobs" --target sfxpack >/dev/null
fi
for preset in x86 x64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$sfx_jobs" --target launcher bench_probe >/dev/null
done

sfxpack="${SFX_BENCH_SFXPACK:-}"
if [ -z "$sfxpack" ]; then
  sfxpack=$(find build/native/src -name sfxpack -type f -perm -u+x | head -n 1)
fi
exec python3 -B bench/bench.py --sfxpack "$sfxpack" "$@"
