# What the package tests share beyond the shell tests' support (failing, quiet Wine runs):
# the version a stub's version resource carries, and a small setup folder.
. "$(dirname "${BASH_SOURCE[0]}")/../support/script_support.sh"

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
