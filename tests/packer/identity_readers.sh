#!/usr/bin/env bash
# Outside readers judge a setup packed with an icon, version information and a .res: wrestool
# lists one version resource and the icon group first and gives back each image of the .ico
# byte for byte, pefile reads the version fields, the .res's resources come back as windres
# wrote them, osslsigncode signs and verifies the result, and info reports the signature.
# Usage: identity_readers.sh SFXPACK STUB WORKDIR      (exit 77: a tool is missing)
set -euo pipefail
sfxpack=$1 stub=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
python=${PYTHON:-python3}
. "$(dirname "$0")/../support/script_support.sh"
need_tools icotool wrestool i686-w64-mingw32-windres osslsigncode openssl "$python"
need_pefile

rm -rf "$work" && mkdir -p "$work/in" "$work/png" "$work/images" "$work/back"
cd "$work"
printf 'MZ setup' >in/setup.exe
"$python" "$here/identity/make_icon.py" png 16 32 48 256
# The small sizes as bitmaps, 256 as PNG (-r: raw), as icon editors save them.
icotool -c -o app.ico png/icon16.png png/icon32.png png/icon48.png -r png/icon256.png
images=$("$python" "$here/identity/ico_images.py" app.ico images)
i686-w64-mingw32-windres -I "$here/identity" -O res -i "$here/identity/extra.rc" -o extra.res

pack() {
  SOURCE_DATE_EPOCH=1700000000 "$sfxpack" build --stub "$stub" --run setup.exe --out "$1" \
    --icon app.ico --file-version 3.1.4.1 --product-version 3.1 --product-name 'Demo App' \
    --company-name 'Demo Co' --legal-copyright '(c) 2026 Demo Co' --comments $'caf\u00e9' \
    --version-string 'Build=42' --resources extra.res in >/dev/null
}
pack Setup.exe
mkdir again && pack again/Setup.exe
cmp Setup.exe again/Setup.exe || fail "the same inputs gave different bytes"

# wrestool: one version resource; the group first; each RT_ICON the .ico's image exactly.
wrestool -l Setup.exe >list.txt
[ "$(grep -c -- '--type=16 ' list.txt)" = 1 ] || fail "not one version resource: $(cat list.txt)"
[ "$(grep -c -- '--type=3 ' list.txt)" = "$images" ] || fail "not $images icons: $(cat list.txt)"
grep -- '--type=14 ' list.txt | head -n 1 | grep -q -- "--name=1 " || fail "group 1 is not first"
for n in $(seq 1 "$images"); do
  wrestool -x --raw --type=3 --name="$n" Setup.exe >"back/$n"
  cmp "images/$n" "back/$n" || fail "icon image $n differs from the .ico's"
done
# The group as wrestool rebuilds it into an .ico: the sizes the input had.
wrestool -x --type=14 --name=1 Setup.exe >back/group.ico
[ "$(icotool -l back/group.ico | sed 's/--index=[0-9]* //')" = "$(icotool -l app.ico | sed 's/--index=[0-9]* //')" ] ||
  fail "the group lists other images: $(icotool -l back/group.ico)"
# The .res's resources, as windres wrote them.
wrestool -x --raw --type=10 --name=LICENSE Setup.exe >back/license.txt
cmp "$here/identity/license.txt" back/license.txt || fail "LICENSE differs"
grep -q -- '--type=6 ' list.txt || fail "the string table is gone"
grep -q -- "--type=24 --name=1 " list.txt || fail "the manifest is gone"

# pefile: the version information as Windows lays it out.
"$pefile_python" - Setup.exe <<'PY' || fail "pefile: version information"
import pefile, sys
pe = pefile.PE(sys.argv[1])
fixed = pe.VS_FIXEDFILEINFO[0]
assert (fixed.FileVersionMS, fixed.FileVersionLS) == (3 << 16 | 1, 4 << 16 | 1), fixed
assert (fixed.ProductVersionMS, fixed.ProductVersionLS) == (3 << 16 | 1, 0), fixed
tables = [t for info in pe.FileInfo[0] if info.Key == b"StringFileInfo" for t in info.StringTable]
assert [t.LangID for t in tables] == [b"040904b0"], [t.LangID for t in tables]
strings = {k.decode(): v.decode("utf-8") for k, v in tables[0].entries.items()}
want = {"CompanyName": "Demo Co", "FileDescription": "Demo App Setup", "FileVersion": "3.1.4.1",
        "LegalCopyright": "(c) 2026 Demo Co", "OriginalFilename": "Setup.exe",
        "ProductName": "Demo App", "ProductVersion": "3.1", "Comments": "caf\u00e9",
        "Build": "42"}
assert strings == want, strings
var = [v.entry for info in pe.FileInfo[0] if info.Key == b"VarFileInfo" for v in info.Var]
assert var == [{b"Translation": "0x0409 0x04b0"}], var
names = [s.Name.rstrip(b"\0") for s in pe.sections]
assert names.count(b".rsrc") == 1 and b".oldrsrc" not in names, names
print("pefile: version information ok")
PY

# osslsigncode signs it; info reports the signature and a right checksum, verify passes.
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=sfxpack test" >/dev/null 2>&1
osslsigncode sign -certs cert.pem -key key.pem -n "Demo App" -in Setup.exe -out signed.exe \
  >sign.txt 2>&1 || fail "osslsigncode sign: $(cat sign.txt)"
osslsigncode verify -CAfile cert.pem signed.exe >verify.txt 2>&1 || fail "verify: $(cat verify.txt)"
"$sfxpack" info Setup.exe | grep -q '^Signature: none (no certificate table); PE checksum right' ||
  fail "info on the unsigned file: $("$sfxpack" info Setup.exe | grep Signature)"
"$sfxpack" info signed.exe >info.txt
grep -qE '^Signature: certificate table at 0x[0-9a-f]+, [0-9]+ bytes; PE checksum right' info.txt ||
  fail "info on the signed file: $(grep -A1 Signature info.txt)"
"$sfxpack" info signed.exe | grep -q '^Icon: group #1: 16x16 .*, 256x256 PNG$' || fail "info's icon line"
"$sfxpack" verify signed.exe >/dev/null || fail "the signed file does not verify"
echo "identity readers: ok"
