#!/usr/bin/env bash
# Builds and runs every test: the sanitizer build with its fuzz targets, the Windows build under
# Wine, then the release build with the end-to-end tests under Xvfb. Ends with CTest's summary.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh || exit 1

jobs=$(nproc)
failed=0
step() {
  echo "== $*"
  "$@" || { echo "!! failed: $*"; failed=1; }
}

step cmake --preset asan
step cmake --build --preset asan -j "$jobs"
step ctest --preset asan -j "$jobs" --timeout 300

if [ -f scripts/test-windows.sh ]; then
  step bash scripts/test-windows.sh
fi

step cmake --preset release
step cmake --build --preset release -j "$jobs"
# Last, so that its summary line closes the output.
ctest --preset release -j "$jobs" --timeout 300 || failed=1

exit $failed
