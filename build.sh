#!/usr/bin/env bash
# Installs what is missing, builds everything (native, x86, x64), then runs the main job.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
tools/build-all.sh
tools/demo.sh
