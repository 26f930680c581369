#!/usr/bin/env bash
# Builds the self-extractors the suite times beside the launcher, from Debian's own source
# packages, with mingw-w64, into build/bench/peers/ (bench/peers.sh [DEST]):
#   unzipsfx-x86.exe, unzipsfx-x64.exe   Info-ZIP's UnZipSFX (package unzip, win32/Makefile.gcc)
#   7zS2-x86.sfx, 7zS2-x64.sfx           7-Zip's small installer SFX (package 7zip,
#                                        C/Util/SfxSetup, the sources its makefile lists)
# A peer already there is not built again. The source index is fetched into DEST with a
# private sources list (the deb-src twin of the system's Debian entries); the machine's apt
# setup is left as it is. A peer that cannot be had leaves DEST/NAME.failed saying why, which
# the suite prints in place of its figures; the script itself always ends with 0, so that the
# bench goes on without it.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest=$(realpath -m "${1:-$root/build/bench/peers}")
mkdir -p "$dest"
. "$root/tools/jobs.sh"

declare -A triplet=([x86]=i686-w64-mingw32 [x64]=x86_64-w64-mingw32)

fail() { # NAME REASON: records why NAME is missing
  echo "$2" >"$dest/$1.failed"
  echo "peers: $1: $2" >&2
}

have_all() { # NAME PATTERN: whether every arch's file of NAME is there
  local arch
  for arch in x86 x64; do
    [ -s "$dest/${2/ARCH/$arch}" ] || return 1
  done
  rm -f "$dest/$1.failed"
}

apt_dir=$dest/apt
. "$root/tools/apt-source.sh"
index_ready=0

source_index() { # fetches the Debian source index once per run
  [ "$index_ready" = 1 ] && return 0
  rm -rf "$apt_dir"
  sfx_apt_opts "$apt_dir"
  sfx_deb_src_parts "$apt_dir/parts"
  apt-get "${apt_opts[@]}" update >"$apt_dir/update.log" 2>&1 || return 1
  index_ready=1
}

unpack() { # PACKAGE DIR: unpacks the newest version of PACKAGE the archive serves into DIR
  local package=$1 into=$2 version
  source_index || { echo "the Debian source index cannot be fetched ($apt_dir/update.log)"; return 1; }
  # The newest first; a version listed in the index whose files the pool no longer has
  # (a superseded security update) is skipped for the next.
  while read -r version; do
    rm -rf "$into" && mkdir -p "$into"
    if (cd "$into" && apt-get "${apt_opts[@]}" source "$package=$version") \
      >>"$apt_dir/$package.log" 2>&1; then
      echo "$package $version" >>"$dest/VERSIONS"
      return 0
    fi
  done < <(apt-cache "${apt_opts[@]}" showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p' |
    sort -ruV)
  echo "no source package $package can be had ($apt_dir/$package.log)"
  return 1
}

build_unzipsfx() {
  have_all unzipsfx "unzipsfx-ARCH.exe" && return 0
  local work=$dest/src/unzip why arch folder
  why=$(unpack unzip "$work") || { fail unzipsfx "$why"; return; }
  folder=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'unzip-*' | head -n 1)
  for arch in x86 x64; do
    rm -rf "$work/$arch" && cp -a "$folder" "$work/$arch"
    # The C CRC code (NOASM), no CPU tuning flag of 2008's compilers. winnt.h names a
    # bit-field CR, a macro of unzpriv.h: windows.h is read first, so that it comes before.
    if ! make -C "$work/$arch" -f win32/Makefile.gcc -j "$sfx_jobs" \
      CC="${triplet[$arch]}-gcc" RC="${triplet[$arch]}-windres" AR="${triplet[$arch]}-ar" \
      NOASM=1 CC_CPU_OPT= LOCAL_UNZIP="-include windows.h" unzipsfx.exe \
      >"$work/$arch.log" 2>&1; then
      fail unzipsfx "win32/Makefile.gcc failed for $arch (see $work/$arch.log)"
      return
    fi
    cp "$work/$arch/unzipsfx.exe" "$dest/unzipsfx-$arch.exe"
  done
  rm -f "$dest/unzipsfx.failed"
}

build_7zs2() {
  have_all 7zS2 "7zS2-ARCH.sfx" && return 0
  local work=$dest/src/7zip why arch folder sources
  why=$(unpack 7zip "$work") || { fail 7zS2 "$why"; return; }
  folder=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name '7zip-*' | head -n 1)
  local setup=$folder/C/Util/SfxSetup
  if [ ! -f "$setup/makefile" ]; then
    fail 7zS2 "the 7zip source package has no C/Util/SfxSetup"
    return
  fi
  # The objects its (nmake) makefile lists, with the CRC of Crc.mak.
  sources=("$setup/SfxSetup.c")
  for name in $(sed -n 's/^ *\$O\\\([A-Za-z0-9]*\)\.obj.*/\1/p' "$setup/makefile" "$folder/CPP/7zip/Crc.mak" |
    sort -u); do
    [ "$name" = SfxSetup ] && continue
    [ -f "$folder/C/$name.c" ] && sources+=("$folder/C/$name.c")
  done
  for arch in x86 x64; do
    local t=${triplet[$arch]} log=$work/$arch.log
    if ! { "$t-windres" -I"$folder/C" "$setup/resource.rc" -O coff -o "$work/resource-$arch.o" &&
      "$t-gcc" -O2 -DZ7_EXTRACT_ONLY -DUNICODE -D_UNICODE -mwindows -s \
        -o "$dest/7zS2-$arch.sfx" "${sources[@]}" "$work/resource-$arch.o"; } >"$log" 2>&1; then
      rm -f "$dest/7zS2-$arch.sfx"
      fail 7zS2 "the mingw-w64 build failed for $arch (see $log)"
      return
    fi
  done
  rm -f "$dest/7zS2.failed"
}

command -v apt-get >/dev/null || { fail unzipsfx "no apt-get"; fail 7zS2 "no apt-get"; exit 0; }
build_unzipsfx
build_7zs2
exit 0
