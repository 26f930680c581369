# What the shell tests share, sourced by them: failing with a reason, skipping (exit 77, which
# ctest reports as skipped) when a tool is missing, finding a Python that has pefile, and Wine
# runs whose output goes to a file (a process Wine starts on the way, the desktop or an
# Explorer window a run opens, lives on and would hold ctest's pipe open).

fail() { echo "FAIL: $*" >&2; exit 1; }

need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
}

# Sets pefile_python to a Python that imports pefile (Debian's python3-pefile: the system's
# Python has it when another one comes first on the PATH), or skips.
need_pefile() {
  local candidate
  pefile_python=
  for candidate in "${PYTHON:-python3}" /usr/bin/python3; do
    if "$candidate" -c 'import pefile' 2>/dev/null; then pefile_python=$candidate; return; fi
  done
  echo "SKIP: python3-pefile is not installed"
  exit 77
}

quiet_wine() {
  local log=$1
  shift
  wine "$@" >"$log" 2>&1 </dev/null || { cat "$log"; fail "wine $* exited with $?"; }
}
