#!/usr/bin/env bash
# wine-run.sh for the DLL-planting test: the test's own prefix (SFX_WINEPREFIX), and the
# DLLs in SFX_PLANT_OVERRIDES taken native first, as Windows takes a DLL beside a program.
set -e
. "$(dirname "${BASH_SOURCE[0]}")/../../../tools/wine-env.sh"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;${SFX_PLANT_OVERRIDES:-}"
sfx_wine_prepare
exec wine "$@"
