#!/usr/bin/env bash
# Independent readers judge a packed executable: objdump lists its sections and resource
# tree, osslsigncode agrees with its checksum, signs it with a certificate made here and
# verifies the signature, Python's pefile finds the payload's section on a file offset
# congruent to its address modulo the page (before and after signing, for build and attach
# alike), and Python's zipfile tests the inflated archive.
# Usage: readers.sh SFXPACK STUB WORKDIR      (exit 77: a tool is missing, test skipped)
set -euo pipefail
sfxpack=$1 stub=$2 work=$3
python=${PYTHON:-python3}
. "$(dirname "$0")/../support/script_support.sh"
need_tools x86_64-w64-mingw32-objdump osslsigncode openssl "$python"
need_pefile
rm -rf "$work" && mkdir -p "$work/in/bin" "$work/in/empty"
cd "$work"
printf 'MZ setup' >in/bin/setup.exe
head -c 200000 /dev/urandom >in/data.bin
printf 'caf\xc3\xa9' >"in/caf$(printf '\xc3\xa9').txt"

"$sfxpack" build --stub "$stub" --run bin/setup.exe --out packed.exe in

# objdump: a .rsrc section, the resource directory in it, both names and the manifest.
x86_64-w64-mingw32-objdump -h packed.exe >sections.txt
grep -qE '^ +[0-9]+ \.rsrc ' sections.txt || fail "objdump -h lists no .rsrc section"
x86_64-w64-mingw32-objdump -p packed.exe >private.txt
grep -q 'Resource Directory \[\.rsrc\]' private.txt || fail "objdump -p finds no resource directory"
for name in SFXRECORD SFXZIPDATA; do
  grep -q "name: .*: $name," private.txt || fail "objdump -p lists no $name"
done
grep -q 'Entry: ID: 0x000018' private.txt || fail "the stub's manifest (type 24) is gone"
grep -qE 'Leaf: Addr: 0x[0-9a-f]+, Size: 0x000830,' private.txt || fail "no leaf of 2096 bytes"
# objdump -h: "Idx Name Size VMA LMA File-off Algn"; the image base is a multiple of 64 KiB.
read -r vma fileoff < <(awk '$2 == ".rsrc" { print $4, $6 }' sections.txt)
[ $((0x$vma % 4096)) -eq $((0x$fileoff % 4096)) ] ||
  fail ".rsrc at file offset 0x$fileoff is not congruent to its address 0x$vma modulo 4096"

# osslsigncode: the header checksum is what it calculates; signing and verifying succeed.
osslsigncode verify packed.exe >unsigned.txt 2>&1 || true
grep -q '^PE checksum' unsigned.txt || fail "osslsigncode does not read the checksum: $(cat unsigned.txt)"
grep -q 'Calculated PE checksum' unsigned.txt && fail "checksum mismatch: $(grep -i checksum unsigned.txt)"
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=sfxpack test" >/dev/null 2>&1
osslsigncode sign -certs cert.pem -key key.pem -n "sfxpack test" -in packed.exe -out signed.exe \
  >sign.txt 2>&1 || fail "osslsigncode sign: $(cat sign.txt)"
osslsigncode verify -CAfile cert.pem signed.exe >verify.txt 2>&1 || fail "osslsigncode verify: $(cat verify.txt)"
grep -q 'Signature verification: ok' verify.txt || fail "signature not verified"

# Packing the signed executable again drops the signature with a warning; the result signs.
"$sfxpack" build --stub signed.exe --run bin/setup.exe --out repacked.exe in 2>warn.txt
grep -q 'signature is removed' warn.txt || fail "no warning about the stub's signature"
osslsigncode sign -certs cert.pem -key key.pem -in repacked.exe -out resigned.exe >/dev/null 2>&1 ||
  fail "the repacked executable cannot be signed"
osslsigncode verify -CAfile cert.pem resigned.exe 2>&1 | grep -q 'Signature verification: ok' ||
  fail "the repacked executable's signature does not verify"
"$sfxpack" verify repacked.exe >/dev/null || fail "the repacked executable does not verify"

# Python's pefile: the section holding SFXZIPDATA can be mapped from the file, the checksum
# and image size are right; the same after signing, and in what attach writes.
printf 'not a zlib stream, attached as it is' >raw.bin
"$sfxpack" attach --stub "$stub" --no-record --zipdata raw.bin --out attached.exe >/dev/null
for exe in packed.exe signed.exe attached.exe; do
  "$pefile_python" - "$exe" <<'PY' || fail "pefile: $exe"
import pefile, sys
exe = sys.argv[1]
pe = pefile.PE(exe)
data = open(exe, "rb").read()
# The payload's bytes found through pefile's own resource walk, by type RCDATA and name.
found = None
for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    if kind.id != pefile.RESOURCE_TYPE["RT_RCDATA"]:
        continue
    for named in kind.directory.entries:
        if named.name is not None and str(named.name) == "SFXZIPDATA":
            found = named.directory.entries[0].data.struct
assert found is not None, "no SFXZIPDATA"
at = pe.get_offset_from_rva(found.OffsetToData)
section = pe.get_section_by_rva(found.OffsetToData)
assert section.PointerToRawData <= at < section.PointerToRawData + section.SizeOfRawData
assert section.PointerToRawData % 4096 == section.VirtualAddress % 4096, (
    hex(section.PointerToRawData), hex(section.VirtualAddress))
last = max(pe.sections, key=lambda s: s.VirtualAddress)
align = pe.OPTIONAL_HEADER.SectionAlignment
end = last.VirtualAddress + max(last.Misc_VirtualSize, last.SizeOfRawData)
assert pe.OPTIONAL_HEADER.SizeOfImage == (end + align - 1) // align * align
assert pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum(), "checksum"
print("pefile: %s payload section %s at 0x%x, address 0x%x" % (
    exe, section.Name.rstrip(b"\0").decode(), section.PointerToRawData, section.VirtualAddress))
PY
done

# pefile again: one resource section, the last; the stub's relocations are the same entries
# in the packed file, and applied for a new base they give every other section the same bytes.
"$pefile_python" - "$stub" packed.exe <<'PY' || fail "pefile: relocations"
import pefile, sys
def image(path):
    pe = pefile.PE(path)
    names = [s.Name.rstrip(b"\0").decode() for s in pe.sections]
    relocs = [(e.rva, e.type) for b in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", []) for e in b.entries]
    pe.relocate_image(0x10000000)
    data = {n: pe.get_data(s.VirtualAddress, s.Misc_VirtualSize) for n, s in zip(names, pe.sections)
            if n != ".rsrc"}
    return names, relocs, data
stub, packed = image(sys.argv[1]), image(sys.argv[2])
assert packed[0] == [n for n in stub[0] if n != ".rsrc"] + [".rsrc"], packed[0]
assert stub[1] and packed[1] == stub[1], "relocation entries differ"
for name, data in stub[2].items():
    assert packed[2][name] == data, "section %s differs once relocated" % name
print("pefile: sections %s, %d relocations kept" % (" ".join(packed[0]), len(packed[1])))
PY

# Python's zipfile: the archive inflated from SFXZIPDATA is a good ZIP with the folder's files.
SFXPACK="$sfxpack" "$python" - packed.exe in <<'PY'
import json, os, subprocess, sys, zipfile, zlib
exe, folder = sys.argv[1], sys.argv[2]
data = open(exe, "rb").read()
# The payload's place comes from sfxpack info; the stream is inflated here, by Python's zlib.
info = json.loads(subprocess.check_output([os.environ["SFXPACK"], "info", "--json", exe]))
start, size = info["zipData"]["offset"], info["zipData"]["size"]
archive = zlib.decompress(data[start:start + size])
assert len(archive) == info["record"]["archiveSize"], (len(archive), info["record"])
open("archive.zip", "wb").write(archive)
with zipfile.ZipFile("archive.zip") as z:
    bad = z.testzip()
    assert bad is None, "bad entry " + bad
    names = sorted(z.namelist())
    expected = []
    for root, dirs, files in os.walk(folder):
        rel = os.path.relpath(root, folder).replace(os.sep, "/")
        prefix = "" if rel == "." else rel + "/"
        expected += [prefix + f for f in files]
        if not dirs and not files:
            expected.append(prefix)
    assert names == sorted(expected), (names, sorted(expected))
    for name in names:
        if not name.endswith("/"):
            assert z.read(name) == open(os.path.join(folder, name), "rb").read(), name
print("zipfile: %d entries ok" % len(names))
PY
echo "readers: ok"
