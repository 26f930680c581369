#!/usr/bin/env bash
# The README's "Use from CI" step as a runner makes it, twice in one folder: the .deb unpacked
# into an empty root (dpkg -x, in place of its apt-get line) and its sfxpack first on the
# PATH, a self-signed certificate for the CI's secret. The osslsigncode on the PATH is the
# real one behind a shim that leaves out the time stamp (no network here) and trusts that
# certificate when it verifies. Both runs end with a signed Setup.exe named so inside, with
# none of the launcher's own identity.
# Usage: ci_example.sh DEB VERSION SOURCE_DIR WORKDIR
set -euo pipefail
deb=$1 version=$2 source_dir=$3 work=$4
. "$(dirname "$0")/common.sh"
need_tools osslsigncode openssl
[ -f "$deb" ] || fail "no package at $deb"
rm -rf "$work" && mkdir -p "$work/user/dist" "$work/shim"
cd "$work"
dpkg -x "$deb" root
zcat root/usr/share/doc/sfxpack/README.md.gz >README.md
printf 'MZ setup' >user/dist/setup.exe

"${PYTHON:-python3}" - README.md "sfxpack_${version}_amd64.deb" commands.sh <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
section = re.search(r"^### Use from CI\n(.*?)(?=^##)", text, re.S | re.M)
assert section, "the README has no section \"Use from CI\""
lines = re.search(r"^```sh\n(.*?)^```", section.group(1), re.S | re.M).group(1).splitlines()
install = lines.pop(0)
assert install.startswith("sudo apt-get install") and sys.argv[2] in install, \
    f"the recipe's first line does not install {sys.argv[2]}: {install}"
open(sys.argv[3], "w").write("\n".join(lines) + "\n")
PY

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=sfxpack CI example" >openssl.log 2>&1 || { cat openssl.log; fail "openssl req"; }
openssl pkcs12 -export -inkey key.pem -in cert.pem -out cert.p12 -passout pass:secret \
  >>openssl.log 2>&1 || { cat openssl.log; fail "openssl pkcs12"; }
real=$(command -v osslsigncode)
cat >shim/osslsigncode <<SH
#!/usr/bin/env bash
args=()
while [ \$# -gt 0 ]; do
  case \$1 in
    -t) shift 2 ;;
    *) args+=("\$1"); shift ;;
  esac
done
if [ "\${args[0]}" = verify ]; then args=(verify -CAfile "$PWD/cert.pem" "\${args[@]:1}"); fi
exec "$real" "\${args[@]}"
SH
chmod +x shim/osslsigncode

for run in 1 2; do
  (cd user && CERT_P12=$work/cert.p12 CERT_PASSWORD=secret \
     PATH=$work/shim:$work/root/usr/bin:$PATH bash -e ../commands.sh) >"run-$run.log" 2>&1 ||
    { cat "run-$run.log"; fail "the README's commands failed on run $run"; }
  # Its Properties name the setup as published, never the launcher it is made of.
  root/usr/bin/sfxpack info --json user/Setup.exe | "${PYTHON:-python3}" -c '
import json, sys
info = json.load(sys.stdin)
assert info["signature"]["certificateTable"] and not info["signature"]["problems"], info["signature"]
assert info["record"]["runFile"] == "setup.exe", info["record"]
strings = info["version"]["strings"]
assert strings["OriginalFilename"] == "Setup.exe", strings
tool = {"sfx", "sfx setup launcher", "launcher-x86", "launcher-x86.exe", "launcher-x64",
        "launcher-x64.exe", sys.argv[1]}
assert not tool & set(strings.values()), strings
assert sys.argv[1] not in info["version"]["fileVersion"], info["version"]
' "$version" || fail "run $run: user/Setup.exe is not the signed setup"
done
echo "ci example: ok"
