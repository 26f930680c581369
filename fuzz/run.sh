#!/usr/bin/env bash
# Builds the fuzz targets (preset `fuzz`), writes their seed corpus and runs each target for
# a bounded time from it. Any broken rule, crash or sanitizer report fails the run; libFuzzer
# leaves the input that did it as crash-* in build/fuzz/findings.
#   fuzz/run.sh                 # 30 s a target (what .ci/run does)
#   SFX_FUZZ_SECONDS=3600 fuzz/run.sh
#   SFX_FUZZ_JOBS=8 SFX_FUZZ_SECONDS=3600 fuzz/run.sh   # 8 processes a target
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${SFX_FUZZ_SECONDS:-30}
jobs=${SFX_FUZZ_JOBS:-1}
. tools/jobs.sh

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$sfx_jobs" --target payload_fuzzer record_fuzzer packer_zip_fuzzer \
  make_corpus
bin=build/fuzz/fuzz
corpus=build/fuzz/corpus
findings=build/fuzz/findings
mkdir -p "$findings"
"$bin/make_corpus" "$corpus"

status=0
for target in payload record packer_zip; do
  echo "== ${target}_fuzzer for ${seconds}s"
  # The target's own growing corpus comes first, the seeds second (read only).
  mkdir -p "$corpus/$target.grown"
  args=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1
        -dict=fuzz/zip.dict
        -artifact_prefix="$findings/${target}-" "$corpus/$target.grown" "$corpus/$target")
  if [ "$jobs" -gt 1 ]; then
    args=(-jobs="$jobs" -workers="$jobs" "${args[@]}")
  fi
  if ! "$bin/${target}_fuzzer" "${args[@]}" 2>"$findings/$target.log"; then
    status=1
    tail -50 "$findings/$target.log"
  fi
  grep -E "stat::number_of_executed_units|^Done" "$findings/$target.log" || true
done
[ "$status" = 0 ] && echo "Fuzzing found nothing." || echo "Fuzzing FOUND A FAULT (see $findings)."
exit "$status"
