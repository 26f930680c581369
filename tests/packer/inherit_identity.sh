#!/usr/bin/env bash
# Runs inherit_identity.py's table with a Python that has pefile, under Wine when a reader
# program is given.
# Usage: inherit_identity.sh SFXPACK STUB FIXTURES WORKDIR [READER.exe]   (exit 77: no pefile)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/script_support.sh"
need_pefile
if [ $# -gt 4 ]; then
  . "$SFX_TOOLS/wine-env.sh"
  sfx_wine_prepare
fi
"$pefile_python" "$here/inherit_identity.py" "$@"
