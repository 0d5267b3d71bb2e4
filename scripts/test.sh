#!/usr/bin/env bash
# Builds and runs every test: the sanitizer build with its fuzz targets, the Windows build under
# Wine, then the release build with the end-to-end tests under Xvfb. Ends with one line that sums
# up every step (passed, failed and skipped tests of all builds, the failed steps by name) and
# exits non-zero when any step failed.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/test_env.sh

jobs=$(nproc)
logs=$(mktemp -d /tmp/vb-test.XXXXXX)
trap 'rm -rf "$logs"' EXIT
failed_steps=()
counts=()
passed_total=0
failed_total=0
skipped_total=0

# step NAME COMMAND...: runs the command, keeps its output for the summary.
step() {
  local name=$1
  shift
  echo "== $name: $*"
  "$@" 2>&1 | tee "$logs/$name.log"
  local status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ]; then
    echo "!! failed: $name"
    failed_steps+=("$name")
  fi
  return "$status"
}

# Adds the counts of CTest's summary in the log of step NAME; a step that never reached CTest's
# summary counts as failed through its step alone.
count() {
  local name=$1 line total failed skipped
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$logs/$name.log" | tail -1)
  if [ -z "$line" ]; then
    counts+=("$name: no tests ran")
    return
  fi
  failed=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .*\((Skipped|Disabled)\)$' "$logs/$name.log")
  counts+=("$name $((total - failed - skipped))/$total passed, $failed failed, $skipped skipped")
  passed_total=$((passed_total + total - failed - skipped))
  failed_total=$((failed_total + failed))
  skipped_total=$((skipped_total + skipped))
}

if step deps bash scripts/deps.sh; then
  step asan-configure cmake --preset asan &&
    step asan-build cmake --build --preset asan -j "$jobs"
  step asan-tests ctest --preset asan -j "$jobs" --timeout 300
  count asan-tests

  step windows bash scripts/test-windows.sh
  count windows

  step release-configure cmake --preset release &&
    step release-build cmake --build --preset release -j "$jobs"
  step release-tests ctest --preset release -j "$jobs" --timeout 300
  count release-tests
fi

summary="summary: $passed_total passed, $failed_total failed, $skipped_total skipped"
for c in "${counts[@]}"; do summary+=" | $c"; done
echo "$summary | failed steps: ${failed_steps[*]:-none}"
[ "${#failed_steps[@]}" -eq 0 ]
