#!/usr/bin/env bash
# Unpacks Debian's own zlib source package, at the version of the installed zlib, into a
# folder: tools/zlib-source.sh DEST (tools/setup.sh gives build/zlib-source). The stub
# builds its inflater from it (cmake/stub-zlib.cmake). The machine's apt setup is left as it
# is: the source index is fetched into DEST with a private sources list, the deb-src form of
# the system's Debian entries. Prints the unpacked folder on success; exits non-zero, saying
# why on stderr, when the package cannot be had.
set -euo pipefail

dest=$(realpath -m "$1")
want=$(dpkg-query -W -f='${source:Version}\n' zlib1g 2>/dev/null | head -n 1 || true)
if [ -z "$want" ]; then
  echo "zlib-source: no installed zlib1g to match" >&2
  exit 1
fi
upstream=${want#*:}
upstream=${upstream%-*}

# Unpacked before, at a version of the same upstream release: nothing to do.
if [ -f "$dest/version" ] && [ -d "$dest/src" ]; then
  had=$(cat "$dest/version")
  had_upstream=${had#*:}
  if [ "${had_upstream%-*}" = "$upstream" ]; then
    echo "$dest/src"
    exit 0
  fi
fi

rm -rf "$dest"
mkdir -p "$dest/fetch"
. "$(dirname "$0")/apt-source.sh"
sfx_apt_opts "$dest/apt"
sfx_deb_src_parts "$dest/apt/parts"
log="$dest/apt.log"
if ! apt-get "${apt_opts[@]}" update >"$log" 2>&1; then
  echo "zlib-source: the Debian source index cannot be fetched (see $log)" >&2
  exit 1
fi

# The installed version first; where its pool does not serve it, a source package of the
# same upstream release (Debian's revisions of one release differ in packaging and minizip,
# which the stub does not build).
candidates=("$want")
while read -r version; do
  [ "$version" = "$want" ] && continue
  v=${version#*:}
  [ "${v%-*}" = "$upstream" ] && candidates+=("$version")
done < <(apt-cache "${apt_opts[@]}" showsrc zlib 2>/dev/null | sed -n 's/^Version: //p' | sort -ru)

for version in "${candidates[@]}"; do
  rm -rf "$dest/fetch" && mkdir -p "$dest/fetch"
  if (cd "$dest/fetch" && apt-get "${apt_opts[@]}" source "zlib=$version") >>"$log" 2>&1; then
    folder=$(find "$dest/fetch" -mindepth 1 -maxdepth 1 -type d -name 'zlib-*' | head -n 1)
    if [ -n "$folder" ] && [ -f "$folder/inflate.c" ]; then
      mv "$folder" "$dest/src"
      rm -rf "$dest/fetch"
      echo "$version" >"$dest/version"
      [ "$version" = "$want" ] ||
        echo "zlib-source: installed $want is not served; took $version (same release)" >&2
      echo "$dest/src"
      exit 0
    fi
  fi
done
echo "zlib-source: no zlib source package of release $upstream can be had (see $log)" >&2
exit 1
