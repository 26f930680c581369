#!/usr/bin/env bash
# sfxpack.exe under Wine takes each entry's attributes, size and time from the folder's
# listing; the Linux sfxpack asks each file. Over a folder where the two could part (read-only
# and hidden files, empty files and folders, long and non-ASCII names, odd and early times,
# 20,000 files, a link to a file inside), both must write the same bytes, and the archive must
# say what the files say (Python's zipfile against os.stat). What is no plain file or folder
# is refused, not packed: a FIFO, a link to a folder.
# Usage: scan_wine.sh SFXPACK.EXE LINUX_SFXPACK LAUNCHER.EXE WORKDIR
set -euo pipefail
sfxpack=$1 linux=$2 stub=$3 work=$4
. "$(dirname "$0")/../support/script_support.sh"
[ -x "$linux" ] || fail "no Linux sfxpack at $linux (build the native preset)"
. "$SFX_TOOLS/wine-env.sh"
sfx_wine_prepare

rm -rf "$work" && mkdir -p "$work"
cd "$work"
# The times are the files' own here, not SOURCE_DATE_EPOCH's.
unset SOURCE_DATE_EPOCH
python3 - <<'PY'
import os
def put(path, data=b"", when=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    if when is not None:
        os.utime(path, ns=(when, when))
put("in/setup.exe", b"MZ the program", 1_600_000_001_700_000_000)  # odd second, a fraction
put("in/zero.txt")
put("in/read-only.txt", b"do not touch", 1_500_000_000_000_000_000)
os.chmod("in/read-only.txt", 0o444)
put("in/.hidden", b"dot file")
put("in/.hidden-folder/inside.txt", b"in a dot folder")
put("in/early.txt", b"before 1980", 300_000_000_000_000_000)   # 1979: clamped
put("in/earlier.txt", b"before 1970", -150_000_000_000_000_000)  # 1965: clamped too
put("in/" + "n" * 200 + ".txt", b"a long name")
deep = "in/" + "/".join(["folder-of-a-long-name-%02d" % i for i in range(12)])
put(deep + "/deep.txt", b"beyond 260 characters")
put("in/unicode/na\u0308me-\u20ac.txt", b"combining and euro")
put("in/unicode/\u6587\u4ef6.txt", b"cjk")
put("in/unicode/\U0001f600.txt", b"a pair of surrogates in UTF-16")
os.makedirs("in/empty")
os.makedirs("in/nested/empty-too")
for i in range(20000):
    put("in/many/d%02d/f%05d.dat" % (i // 1000, i), b"" if i % 7 == 0 else b"%d" % i,
        1_700_000_000_000_000_000 + i * 1_000_000_007)
os.chmod("in/many/d03/f03001.dat", 0o444)
PY
ln -s ../setup.exe in/unicode/link-to-setup.exe

# The Linux sfxpack's bytes, then sfxpack.exe's at one job and at every core.
mkdir -p linux && "$linux" build --jobs 1 --stub "$stub" --run setup.exe --out linux/Setup.exe in \
  >linux.log 2>&1 || fail "Linux sfxpack: $(cat linux.log)"
for jobs in 1 default; do
  jobflags=()
  [ "$jobs" = default ] || jobflags=(--jobs "$jobs")
  mkdir -p "win-$jobs"
  quiet_wine "win-$jobs.log" "$sfxpack" build "${jobflags[@]}" --stub "$stub" --run setup.exe \
    --out "win-$jobs/Setup.exe" in
  cmp "win-$jobs/Setup.exe" linux/Setup.exe ||
    fail "sfxpack.exe at $jobs jobs wrote other bytes than the Linux sfxpack"
done

# What the archive says of each file, against the file system's own answer.
python3 - "$SFX_TOOLS" linux/Setup.exe in <<'PY'
import io, os, stat, sys, time, zipfile, zlib
sys.path.insert(0, sys.argv[1])
import pe_file
archive = zipfile.ZipFile(io.BytesIO(zlib.decompress(pe_file.resource_of(sys.argv[2], "SFXZIPDATA"))))
root = sys.argv[3]
def dos_time(seconds):
    t = time.localtime(seconds)
    if t.tm_year < 1980:
        return (1980, 1, 1, 0, 0, 0)
    return (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec // 2 * 2)
expected = {}
for folder, dirs, files in os.walk(root):
    for name in files:
        path = os.path.join(folder, name)
        st = os.stat(path)
        attributes = 0x20 | (0x01 if not st.st_mode & stat.S_IWUSR else 0) | \
            (0x02 if name.startswith(".") else 0)
        with open(path, "rb") as f:
            data = f.read()
        expected[os.path.relpath(path, root)] = (attributes, dos_time(int(st.st_mtime)), data)
    for name in dirs:
        path = os.path.join(folder, name)
        if not os.listdir(path):
            expected[os.path.relpath(path, root) + "/"] = (
                0x10 | (0x02 if name.startswith(".") else 0), dos_time(int(os.stat(path).st_mtime)), b"")
got = {}
for info in archive.infolist():
    got[info.filename] = (info.external_attr, info.date_time, archive.read(info))
if got.keys() != expected.keys():
    sys.exit("FAIL: entries differ: only packed %s; only on disk %s" % (
        sorted(got.keys() - expected.keys())[:5], sorted(expected.keys() - got.keys())[:5]))
wrong = [(name, got[name][:2], expected[name][:2]) for name in sorted(got) if got[name] != expected[name]]
if wrong:
    sys.exit("FAIL: %d entries differ from their files, e.g. %s" % (len(wrong), wrong[:3]))
if len(got) < 20000:
    sys.exit("FAIL: only %d entries" % len(got))
PY

# Refused under Wine: each in a folder of its own beside one plain file.
refuse() {
  local what=$1 expected=$2
  set +e
  wine "$sfxpack" build --stub "$stub" --unpack-without-run-file --out "refused-$what.exe" \
    "refuse-$what" >"refuse-$what.log" 2>&1 </dev/null
  local rc=$?
  set -e
  [ "$rc" = 1 ] || fail "$what: exit $rc: $(cat "refuse-$what.log")"
  grep -q "$expected" "refuse-$what.log" || fail "$what: $(cat "refuse-$what.log")"
  [ ! -e "refused-$what.exe" ] || fail "$what: an output was written"
}
mkdir -p refuse-fifo refuse-folder-link elsewhere
echo plain >refuse-fifo/plain.txt && mkfifo refuse-fifo/pipe
echo plain >refuse-folder-link/plain.txt && echo away >elsewhere/away.txt
ln -s ../elsewhere refuse-folder-link/link
refuse fifo "pipe: it is a FIFO, not a file"
refuse folder-link "link: a link to a folder"
echo "the listing's entries under Wine: ok"
