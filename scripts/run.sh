#!/usr/bin/env bash
# Builds the program (release preset) and runs it; arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target zelvanto-vorbeline
exec build/release/src/lib/zelvanto-vorbeline "$@"
