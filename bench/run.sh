#!/usr/bin/env bash
# The bench's one entry: bench/run.sh [SUBCOMMAND] [options]; bench/run.sh -h lists the
# subcommands (suite, the default; quick; image-memory; packer; stub-size; fuzz), SUBCOMMAND -h
# their options. Builds the packer, both stubs and the probes first (fuzz: the packer only; its
# fuzz/run.sh builds the targets), and the peers the suite times beside the launcher from
# their Debian sources (bench/peers.sh, once), then runs python3 -m bench. Everything
# it makes (payloads, packed executables, its own Wine prefix, results.json) lands in
# build/bench/. Not a test: it never fails on a figure, and neither CI nor test.sh runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh --bench
. tools/jobs.sh
if [ -z "${SFX_BENCH_SFXPACK:-}" ]; then
  cmake --preset native >/dev/null
  cmake --build --preset native -j "$sfx_jobs" --target sfxpack >/dev/null
  SFX_BENCH_SFXPACK=$(find build/native/src -name sfxpack -type f -perm -u+x | head -n 1)
fi
[ "${1:-}" = fuzz ] && exec python3 -B -m bench "$@"
for preset in x86 x64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$sfx_jobs" --target launcher bench_probe bench_noop >/dev/null
done
# The Windows packer, which the packer table runs under Wine beside the Linux one.
cmake --build --preset x64 -j "$sfx_jobs" --target sfxpack >/dev/null
# Info-ZIP's unzipsfx and 7-Zip's 7zS2, built when missing; one that cannot be built is
# named with its reason in the suite's table, and the rest goes on.
case "${1:-suite}" in
  suite | quick | -*) bench/peers.sh build/bench/peers ;;
esac
export SFX_BENCH_SFXPACK
exec python3 -B -m bench "$@"
