#!/usr/bin/env bash
# Cross-builds the Windows x64 target with mingw-w64 and runs its tests under Wine, in a throwaway
# prefix and without a display. Prints CTest's summary; exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/test_env.sh

build=${VB_WINDOWS_BUILD_DIR:-build/mingw}
jobs=$(nproc)

cmake --preset mingw -B "$build" || exit 1
# Keep going past a broken target: the tests that did build still run, and a target that did not
# shows up in CTest's summary as not built.
built=0
cmake --build "$build" -j "$jobs" -- -k 0 || built=1

export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/vb-wine.XXXXXX)
export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

cleanup() {
  wineserver -k >/dev/null 2>&1
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

# Wine's service processes inherit the pipes of whoever starts them: start them here, away from
# CTest's pipes, or every test waits for them to time out.
wineserver -p >/dev/null 2>&1
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1

ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
tested=$?
[ "$built" -eq 0 ] && [ "$tested" -eq 0 ]
