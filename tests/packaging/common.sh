# What the package tests share: failing with a reason, Wine runs whose output goes to a
# file (a process Wine starts on the way would hold ctest's pipe open), the version a stub's
# version resource carries, and a small setup folder.
fail() { echo "FAIL: $*" >&2; exit 1; }

quiet_wine() {
  local log=$1; shift
  wine "$@" >"$log" 2>&1 </dev/null || { cat "$log"; fail "wine $* exited with $?"; }
}

# FileVersion and ProductVersion of a PE file's version resource, read from its strings.
stub_version() {
  "${PYTHON:-python3}" - "$1" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
def value(key):
    k = (key + "\0").encode("utf-16-le")
    at = data.find(k)
    if at < 0:
        return "<no %s>" % key
    at += len(k)
    at += (-at) % 4  # the value starts on a 32-bit boundary
    end = data.find(b"\0\0", at)
    end += (end - at) % 2
    return data[at:end].decode("utf-16-le")
print(value("FileVersion"), value("ProductVersion"))
PY
}

make_setup_folder() {
  mkdir -p "$1/sub" "$1/empty"
  printf 'hello\r\n' >"$1/readme.txt"
  head -c 100000 /dev/urandom >"$1/sub/data.bin"
  chmod a-w "$1/readme.txt"
}
