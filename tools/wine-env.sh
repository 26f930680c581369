# Wine environment of the tests and scripts. Source it:  . tools/wine-env.sh
# Everything runs in a prefix of the project's own (never ~/.wine), quietly, without a
# display, so that message boxes return at once instead of waiting for a click.
# SFX_WINEPREFIX overrides where the prefix lives.

SFX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${SFX_WINEPREFIX:-$SFX_ROOT/build/wineprefix}"
# SFX_WINEDEBUG chooses other channels (the e2e harness asks for +relay).
export WINEDEBUG="${SFX_WINEDEBUG:--all}"
# No Mono or Gecko installer dialogs; the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# A case that looks at windows brings a display of its own (tests/e2e/display.py).
if [ -n "${SFX_DISPLAY:-}" ]; then export DISPLAY="$SFX_DISPLAY"; fi

# The relay trace, when a caller turns it on with WINEDEBUG=+relay, shows only the calls
# through which the launcher talks to its user.
SFX_RELAY_INCLUDE='user32.MessageBoxW;shell32.ShellExecuteW;shell32.ShellExecuteExW'

# Creates the prefix once (about 20 s). Serialised by a lock, since parallel tests may all
# be first. The marker is written last, so a prefix whose creation broke off is made anew.
sfx_wine_prepare() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    [ -f "$WINEPREFIX/.sfx-ready" ] && exit 0
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || exit 1
    wineserver -w
    wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ \
      /d "$SFX_RELAY_INCLUDE" /f >/dev/null 2>&1 || exit 1
    # Wait until the setting is on disk, or the next program may not see it.
    wineserver -w
    touch "$WINEPREFIX/.sfx-ready"
  ) 9>"$WINEPREFIX.lock"
}

# Starts the prefix's server and services for a run of many programs, detached from the
# caller's output: the first program of a prefix starts them, and they inherit its standard
# handles, so a ctest test that came first would wait for them to end. The server stays
# until sfx_wine_stop.
sfx_wine_start() {
  sfx_wine_prepare
  wineserver -p </dev/null >/dev/null 2>&1
  wineboot </dev/null >/dev/null 2>&1
}

# Ends every process of the prefix (Explorer windows opened by a run keep it alive).
# Waits until the server is gone, so that a run right after starts afresh.
sfx_wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}
