#!/usr/bin/env bash
# The main job of ./build.sh: shows what each built stub does when a user starts it.
# A stub straight from the build carries no payload yet, so it says so in a box; under Wine
# without a display the box returns at once, and the harness reads it from Wine's trace.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/wine-env.sh
sfx_wine_prepare

for arch in x86 x64; do
  build="$PWD/build/$arch"
  SFX_E2E_ARCH=$arch \
  SFX_E2E_STUB="$build/src/launcher-$arch.exe" \
  SFX_E2E_ATTACH="$build/tests/e2e/attach_res.exe" \
  SFX_E2E_RUN="$build/tests/e2e/run_cmdline.exe" \
  SFX_E2E_WORK="$build/demo" \
  SFX_WINE_RUN="$PWD/tools/wine-run.sh" \
  PYTHONDONTWRITEBYTECODE=1 \
  python3 - <<'PY'
import os, sys
sys.path.insert(0, "tests/e2e")
import harness

arch = os.environ["SFX_E2E_ARCH"]
stub = harness.stub_path(arch)
print(f"{stub.name} ({stub.stat().st_size} bytes), started as it was built:")
result = harness.run_stub(arch, None, None, [], harness.work_folder("unpacked-stub"))
for box in result.boxes:
    print(f"  box  [{box.caption}] {box.text}  (flags {box.flags:#x})")
for box in result.system_boxes:
    print(f"  box shown by Windows itself  [{box.caption}] {box.text}  (flags {box.flags:#x})")
for call in result.shell_calls:
    print(f"  shell {call}")
print(f"  exit code {result.exit_code}")
PY
done
sfx_wine_stop
