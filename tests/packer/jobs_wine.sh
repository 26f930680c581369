#!/usr/bin/env bash
# sfxpack.exe under Wine packs a folder of many blocks to the bytes the Linux sfxpack writes,
# at one job, at several, at the default (every core) and with --deflate: its threads change
# nothing in the output. Its imports stay system DLLs, so the zip carries it as one file.
# Usage: jobs_wine.sh SFXPACK.EXE LINUX_SFXPACK LAUNCHER.EXE WORKDIR
set -euo pipefail
sfxpack=$1 linux=$2 stub=$3 work=$4
. "$(dirname "$0")/../support/script_support.sh"
[ -x "$linux" ] || fail "no Linux sfxpack at $linux (build the native preset)"
imports=$(x86_64-w64-mingw32-objdump -p "$sfxpack" | sed -n 's/^\s*DLL Name: //p' | sort | tr '\n' ' ')
# bcrypt.dll: Windows' own hashes (CNG), for verify's signature check; a system DLL since Vista.
[ "$imports" = "KERNEL32.dll bcrypt.dll msvcrt.dll " ] || fail "sfxpack.exe imports $imports"
. "$SFX_TOOLS/wine-env.sh"
sfx_wine_prepare

rm -rf "$work" && mkdir -p "$work/in/docs" "$work/in/empty"
cd "$work"
# Text that deflates well across 256 KiB blocks, data that does not, and small files.
python3 - <<'PY'
import random
rng = random.Random(35)
words = [b"setup ", b"archive ", b"folder ", b"block ", b"window ", b"deflate\r\n"]
with open("in/setup.exe", "wb") as f:
    f.write(b"".join(rng.choice(words) for _ in range(400000)))
with open("in/data.bin", "wb") as f:
    f.write(rng.randbytes(1 << 20))
for i in range(40):
    with open(f"in/docs/page{i:02d}.txt", "wb") as f:
        f.write(b"".join(rng.choice(words) for _ in range(rng.randrange(0, 4000))))
PY
: >in/docs/zero.txt
export SOURCE_DATE_EPOCH=1600000000
cores=$(nproc)
many=$(( cores > 4 ? cores : 4 ))
for way in stored deflate; do
  flags=()
  [ "$way" = deflate ] && flags=(--deflate)
  # Each setup under one name in a folder of its own: the name is part of the setup.
  mkdir -p "linux-$way"
  "$linux" build "${flags[@]}" --jobs 1 --stub "$stub" --run setup.exe --out "linux-$way/Setup.exe" \
    in >/dev/null
  for jobs in 1 3 "$many" default; do
    jobflags=()
    [ "$jobs" = default ] || jobflags=(--jobs "$jobs")
    mkdir -p "win-$way-$jobs"
    out="win-$way-$jobs/Setup.exe"
    quiet_wine "win-$way-$jobs.log" "$sfxpack" build "${flags[@]}" "${jobflags[@]}" --stub "$stub" \
      --run setup.exe --out "$out" in
    cmp "$out" "linux-$way/Setup.exe" ||
      fail "sfxpack.exe $way at $jobs jobs wrote other bytes than the Linux sfxpack"
  done
done
echo "sfxpack.exe at every job count: ok"
