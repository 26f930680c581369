#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's prefix: wine-run.sh prog.exe args...
# It is the cross builds' test emulator, so ctest runs every cross-built test through it.
set -e
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
sfx_wine_prepare
exec wine "$@"
