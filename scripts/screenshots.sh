#!/usr/bin/env bash
# Renders the display (welcome, long title, cortina, message) and the Control window's Live tab
# after a real lookup into docs/screenshots/. Run after a build (scripts/run.sh or scripts/test.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
out="${1:-$root/docs/screenshots}"
cmake --build "$build" --target soravel_gui_tests soravel_data
mkdir -p "$out"
SORAVEL_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=offscreen \
    "$build/tests/soravel_gui_tests" --gtest_filter='*Screenshot*'
echo "Screenshots written to $out"
