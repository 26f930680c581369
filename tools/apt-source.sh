# Sourced by the scripts that unpack Debian's source packages (tools/zlib-source.sh,
# bench/peers.sh) without touching the machine's apt setup: a private sources list of the
# deb-src twins of the system's Debian entries, and the apt options that use it.

# Writes the deb-src twin of every Debian deb entry of the system into PARTS: the deb822 ones
# into debian-src.sources, the one-line ones into debian-src.list (a .sources file cannot hold
# one-line entries).
sfx_deb_src_parts() {
  local parts=$1 file
  mkdir -p "$parts"
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /URIs:[^\n]*debian/ && /Types:[^\n]*deb/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file"
  done >"$parts/debian-src.sources"
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    grep -E '^deb[[:space:]].*debian' "$file" | sed 's/^deb /deb-src /' || true
  done >"$parts/debian-src.list"
}

# Sets apt_opts to the options that keep apt's sources, lists and cache under DIR (DIR/parts
# as sfx_deb_src_parts fills it), for apt-get update, apt-get source and apt-cache.
sfx_apt_opts() {
  local dir=$1
  mkdir -p "$dir/lists/partial" "$dir/parts" "$dir/cache/archives/partial"
  apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$dir/parts"
    -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache"
    -o "Debug::NoLocking=1" -o "APT::Sandbox::User=$(id -un)")
}
