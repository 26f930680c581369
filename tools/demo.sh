#!/usr/bin/env bash
# The main job of ./build.sh: packs a small demo installer with sfxpack for each built stub
# and runs it under Wine, once as a user would start it and once with /test, printing what
# happened: the boxes and shell calls (from Wine's trace), what the setup program saw, the
# exit code and what is left beside Setup.exe.
#
# The demo's setup program is the test setup program (tests/e2e/testsetup): it writes what
# it saw to setup-log.txt beside Setup.exe, waits a moment and ends. Without a display,
# message boxes return at once.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/wine-env.sh
sfx_wine_prepare

sfxpack="$PWD/build/native/src/sfxpack"
if [ ! -x "$sfxpack" ]; then
  echo "demo: sfxpack is not built (cmake --preset native && cmake --build --preset native)" >&2
  exit 1
fi

for arch in x86 x64; do
  build="$PWD/build/$arch"
  SFX_DEMO_PACKER="$sfxpack" \
  SFX_DEMO_TESTSETUP="$build/tests/e2e/testsetup/testsetup-$arch.exe" \
  SFX_E2E_ARCH=$arch \
  SFX_E2E_STUB="$build/src/launcher-$arch.exe" \
  SFX_E2E_ATTACH="$build/tests/e2e/attach_res.exe" \
  SFX_E2E_RUN="$build/tests/e2e/run_cmdline.exe" \
  SFX_E2E_WORK="$build/demo" \
  SFX_WINE_RUN="$PWD/tools/wine-run.sh" \
  PYTHONPATH="$PWD/tools${PYTHONPATH:+:$PYTHONPATH}" \
  PYTHONDONTWRITEBYTECODE=1 \
  python3 - <<'PY'
import os
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, "tests/e2e")
import harness

arch = os.environ["SFX_E2E_ARCH"]
stub = harness.stub_path(arch)
demo = Path(os.environ["SFX_E2E_WORK"])
shutil.rmtree(demo, ignore_errors=True)

# The installer's folder: the setup program, its settings and a few files to unpack.
source = demo / "installer"
(source / "docs").mkdir(parents=True)
shutil.copyfile(os.environ["SFX_DEMO_TESTSETUP"], source / "setup.exe")
(source / "testsetup.cfg").write_bytes(b"record=..\\setup-log.txt\r\nsleep_ms=1500\r\n")
(source / "readme.txt").write_bytes(b"Demo installer.\r\n")
(source / "docs" / "licence.txt").write_bytes(b"Free to use.\r\n")

packed = demo / "Setup.exe"
subprocess.run([os.environ["SFX_DEMO_PACKER"], "build", "--run", "setup.exe", "--stub",
                str(stub), "--out", str(packed), str(source)], check=True)
print(f"{arch}: packed {source.relative_to(Path.cwd())} with {stub.name} into "
      f"Setup.exe ({packed.stat().st_size} bytes)")


def show(title: str, args: list[str]) -> None:
    folder = demo / title.replace(" ", "-")
    folder.mkdir()
    exe = folder / "Setup.exe"
    shutil.copyfile(packed, exe)
    result = harness.run_exe(exe, args)
    print(f"  {title}: Setup.exe {' '.join(args)}".rstrip())
    for box in result.boxes:
        print(f"    box    [{box.caption}] {box.text}  (flags {box.flags:#x})")
    for box in result.system_boxes:
        print(f"    box shown by Windows itself  [{box.caption}] {box.text}  "
              f"(flags {box.flags:#x})")
    for call in result.shell_calls:
        if call.function == "ShellExecuteExW":
            print("    shell  ShellExecuteExW (starts the setup program)")
        else:
            print(f"    shell  {call.function} {call.verb} {call.file}")
    log = folder / "setup-log.txt"
    if log.exists():
        seen = dict(line.split("=", 1) for line in log.read_text("utf-8").splitlines()
                    if "=" in line)
        print(f"    setup  ran as {seen.get('exe')}")
        print(f"           in {seen.get('cwd')}, show command {seen.get('show')}, "
              f"ended with {seen.get('end')}")
        if "end" in seen and not any(f.startswith("Setup.0/") for f in result.files):
            print("    the launcher waited until the setup program had ended, then removed "
                  "Setup.0")
    else:
        print("    setup  not started")
    left = [f for f in result.files if f != "setup-log.txt"]
    print(f"    exit code {result.exit_code}; left beside Setup.exe: "
          f"{', '.join(left) if left else 'nothing'}")


show("normal run", [])
show("test mode", ["/test"])
PY
done
sfx_wine_stop
