#!/usr/bin/env bash
# Installs what the build and the tests need on Debian bookworm, and only what is missing:
# when every package is there, apt is not touched. Runs as root, or through sudo. With
# --bench (bench/run.sh) also the peers the benchmarks run beside ours, which neither the
# build nor the tests nor CI need. Then
# unpacks Debian's zlib source, which the stub's inflater is built from, into
# build/zlib-source, once: configure reads it there and never reaches the network itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  cmake ninja-build g++ python3 zlib1g-dev googletest
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  libz-mingw-w64-dev
  wine wine64 wine32:i386
  osslsigncode openssl zip unzip libarchive-tools time python3-pefile icoutils
  python3-yaml python3-jsonschema
  dpkg-dev
  clang libclang-rt-14-dev clang-format
  libcli11-dev nlohmann-json3-dev libssl-dev help2man man-db lintian dpkg-dev
  unicode-data
  pigz
  xvfb xdotool imagemagick
  nsis msitools wixl
)
# 7-Zip (7zz), whose zip and 7z the packer table runs at the packer's job counts and which
# packs 7zS2's archive; make and xz-utils, with which bench/peers.sh unpacks and builds the
# peers (unzipsfx, 7zS2) from their Debian sources.
if [ "${1:-}" = --bench ]; then
  packages+=(7zip make xz-utils)
fi

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  # wine32 is an i386 package.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  as_root apt-get update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    "${missing[@]}"

  # A Wine prefix made before wine32 was there cannot run 32-bit programs: make it anew.
  if printf '%s\n' "${missing[@]}" | grep -qx 'wine32:i386'; then
    rm -f "$root/build/wineprefix/.sfx-ready"
  fi
fi

# Unpacked before at the installed zlib's release, this reads two files and is done.
if ! "$root/tools/zlib-source.sh" "$root/build/zlib-source" >/dev/null; then
  echo "setup: the stub's zlib source cannot be had (above). Retry when the Debian archive" >&2
  echo "  can be reached, or configure the x86 and x64 presets with -DSFX_STUB_ZLIB=system" >&2
  echo "  to build the stub against Debian's libz.a instead (another, larger stub)." >&2
  exit 1
fi
