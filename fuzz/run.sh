#!/usr/bin/env bash
# Builds the fuzz targets (preset `fuzz`), writes their seed corpus and runs each target for
# a bounded time from it. Any broken rule, crash or sanitizer report fails the run; libFuzzer
# leaves the input that did it as crash-* in build/fuzz/findings.
#   fuzz/run.sh                 # 30 s a target, one after another (what .ci/run does)
#   fuzz/run.sh "icon res"      # those targets only
#   SFX_FUZZ_SECONDS=3600 fuzz/run.sh
#   SFX_FUZZ_JOBS=8 SFX_FUZZ_SECONDS=3600 fuzz/run.sh   # 8 processes a target
#   SFX_FUZZ_SIDE_BY_SIDE=1 fuzz/run.sh                 # every target at once (the bench)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${SFX_FUZZ_SECONDS:-30}
jobs=${SFX_FUZZ_JOBS:-1}
. tools/jobs.sh

cmake --preset fuzz >/dev/null
all_targets="payload record inflated packer_zip icon res inspect options build signature"
targets=${1:-$all_targets}
cmake --build --preset fuzz -j "$sfx_jobs" --target make_corpus packer_test_stubs \
  $(for t in $targets; do echo "${t}_fuzzer"; done)
bin=$PWD/build/fuzz/fuzz
corpus=$PWD/build/fuzz/corpus
findings=$PWD/build/fuzz/findings
mkdir -p "$findings"
"$bin/make_corpus" "$corpus"
# info and verify start from real setups of a small folder: one of each test stub (the fuzz
# build makes them) and of each launcher stub where its build is there (./test.sh makes them
# before .ci/run fuzzes), packed by the native sfxpack. Small, so that a run takes little.
mkdir -p "$corpus/inspect"
if [ -x build/native/src/sfxpack ]; then
  payload=$(mktemp -d)
  trap 'rm -rf "$payload"' EXIT
  mkdir -p "$payload/docs"
  echo "setup" >"$payload/setup.exe"
  echo "read me" >"$payload/docs/readme.txt"
  test_stubs=build/fuzz/tests/packer/stubs
  for stub in $test_stubs/stub-x86.exe $test_stubs/stub-x64.exe \
      build/x86/src/launcher-x86.exe build/x64/src/launcher-x64.exe; do
    [ -f "$stub" ] || continue
    SOURCE_DATE_EPOCH=1700000000 build/native/src/sfxpack build --stub "$stub" --run setup.exe \
      --file-version 1.0 --product-name Seed --exit-code --quiet-switch /S \
      --out "$corpus/inspect/setup-$(basename "$stub")" "$payload" >/dev/null 2>&1 || true
  done
fi
# Signed setups for info and verify, and their signatures for the signature reader: signed
# with a throw-away certificate by each digest, when osslsigncode and openssl are there.
mkdir -p "$corpus/signature"
if command -v osslsigncode >/dev/null && command -v openssl >/dev/null &&
    [ -f "$corpus/inspect/setup-stub-x64.exe" ]; then
  keys=$(mktemp -d)
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$keys/key.pem" -out "$keys/cert.pem" \
    -days 2 -subj "/CN=sfxpack fuzz" >/dev/null 2>&1
  for digest in sha1 sha256 sha512; do
    signed=$corpus/inspect/signed-$digest.exe
    rm -f "$signed"
    osslsigncode sign -certs "$keys/cert.pem" -key "$keys/key.pem" -h "$digest" \
      -in "$corpus/inspect/setup-stub-x64.exe" -out "$signed" >/dev/null 2>&1 || continue
    rm -f "$corpus/signature/$digest.der"
    osslsigncode extract-signature -in "$signed" -out "$corpus/signature/$digest.der" \
      >/dev/null 2>&1 || true
  done
  rm -rf "$keys"
fi

# What a target may take and how it is run, stated here.
target_args() {
  local target=$1
  case $target in
    # The packer's readers are bounded by the input.
    icon|res|inspect|options|build|signature) echo -rss_limit_mb=1024 -malloc_limit_mb=512 ;;
    *) echo -rss_limit_mb=4096 ;;
  esac
  # A run of these goes through most of the packer: entropic scheduling's bookkeeping of
  # every feature a run touches took a third of their time.
  case $target in
    inspect|build) echo -entropic=0 ;;
  esac
}

run_target() {
  local target=$1
  # The target's own growing corpus comes first, the seeds second (read only).
  mkdir -p "$corpus/$target.grown"
  local args=(-max_total_time="$seconds" -timeout=20 $(target_args "$target") -print_final_stats=1
              -dict="$PWD/fuzz/zip.dict"
              -artifact_prefix="$findings/${target}-" "$corpus/$target.grown" "$corpus/$target")
  # With jobs, libFuzzer writes each worker's log as fuzz-N.log where it runs: a folder a target.
  local logs="$findings/$target.jobs"
  rm -rf "$logs"
  mkdir -p "$logs"
  if [ "$jobs" -gt 1 ]; then
    args=(-jobs="$jobs" -workers="$jobs" "${args[@]}")
  fi
  (cd "$logs" && "$bin/${target}_fuzzer" "${args[@]}" 2>"$findings/$target.log")
}

# Allocation stacks of 5 frames, not 30: the stack depot was a tenth of the packer targets'
# time. A report from a replay can ask for more (ASAN_OPTIONS=malloc_context_size=30).
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=5}
status=0
report() {
  local target=$1 code=$2
  if [ "$code" != 0 ]; then
    status=1
    tail -50 "$findings/$target.log"
  fi
  cat "$findings/$target.log" "$findings/$target.jobs/"*.log 2>/dev/null |
    grep -E "stat::number_of_executed_units|stat::average_exec_per_sec|^Done" |
    sed "s/^/${target}: /" || true
}
if [ "${SFX_FUZZ_SIDE_BY_SIDE:-0}" = 1 ]; then
  echo "== every target for ${seconds}s side by side: $targets"
  declare -A pids
  for target in $targets; do
    run_target "$target" &
    pids[$target]=$!
  done
  for target in $targets; do
    code=0
    wait "${pids[$target]}" || code=$?
    report "$target" "$code"
  done
else
  for target in $targets; do
    echo "== ${target}_fuzzer for ${seconds}s"
    code=0
    run_target "$target" || code=$?
    report "$target" "$code"
  done
fi
[ "$status" = 0 ] && echo "Fuzzing found nothing." || echo "Fuzzing FOUND A FAULT (see $findings)."
exit "$status"
