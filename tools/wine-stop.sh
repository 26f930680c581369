#!/usr/bin/env bash
# Ends the Wine processes of the project's prefix; run after the tests.
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
sfx_wine_stop
