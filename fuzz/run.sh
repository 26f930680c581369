#!/usr/bin/env bash
# Builds the fuzz targets (preset `fuzz`), writes their seed corpus and runs each target for
# a bounded time from it. Any broken rule, crash or sanitizer report fails the run; libFuzzer
# leaves the input that did it as crash-* in build/fuzz/findings.
#   fuzz/run.sh                 # 30 s a target (what .ci/run does)
#   fuzz/run.sh "icon res"      # those targets only
#   SFX_FUZZ_SECONDS=3600 fuzz/run.sh
#   SFX_FUZZ_JOBS=8 SFX_FUZZ_SECONDS=3600 fuzz/run.sh   # 8 processes a target
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${SFX_FUZZ_SECONDS:-30}
jobs=${SFX_FUZZ_JOBS:-1}
. tools/jobs.sh

cmake --preset fuzz >/dev/null
all_targets="payload record packer_zip icon res inspect options"
targets=${1:-$all_targets}
cmake --build --preset fuzz -j "$sfx_jobs" --target make_corpus \
  $(for t in $targets; do echo "${t}_fuzzer"; done)
bin=build/fuzz/fuzz
corpus=build/fuzz/corpus
findings=build/fuzz/findings
mkdir -p "$findings"
"$bin/make_corpus" "$corpus"
# info and verify start from real setups: one of each stub where the native and cross builds
# are there (./test.sh makes them before .ci/run fuzzes), packed by the native sfxpack.
mkdir -p "$corpus/inspect"
for arch in x86 x64; do
  stub=build/$arch/src/launcher-$arch.exe
  [ -x build/native/src/sfxpack ] && [ -f "$stub" ] || continue
  SOURCE_DATE_EPOCH=1700000000 build/native/src/sfxpack build --stub "$stub" --unpack-without-run-file \
    --file-version 1.0 --product-name Seed --out "$corpus/inspect/setup-$arch.exe" fuzz \
    >/dev/null 2>&1 || true
done

status=0
for target in $targets; do
  echo "== ${target}_fuzzer for ${seconds}s"
  # The target's own growing corpus comes first, the seeds second (read only).
  mkdir -p "$corpus/$target.grown"
  # The packer's readers are bounded by the input; what a target may take is stated here.
  case $target in
    icon|res|inspect|options) memory=(-rss_limit_mb=1024 -malloc_limit_mb=512) ;;
    *) memory=(-rss_limit_mb=4096) ;;
  esac
  args=(-max_total_time="$seconds" -timeout=20 "${memory[@]}" -print_final_stats=1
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
