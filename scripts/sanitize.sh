#!/usr/bin/env bash
# Builds every target with AddressSanitizer + UndefinedBehaviorSanitizer into build-asan/ and runs
# the whole test suite there, end-to-end tests included. Fails on any sanitizer report, also from
# a process whose exit status no test looks at (the broadcast helper, the killed program): every
# report is written under build-asan/sanitizer-reports/ and the run fails when one exists.
# Suppressions (scripts/sanitizers/*.supp) name only what is proven to be in another library.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
root="$PWD"
build="$root/build-asan"
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORAVEL_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build "$build"

reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="suppressions=$root/scripts/sanitizers/asan.supp:detect_leaks=1:halt_on_error=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:log_path=$reports/asan"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/scripts/sanitizers/ubsan.supp:log_path=$reports/ubsan"

status=0
ctest --test-dir "$build" --output-on-failure -j2 --timeout 1500 "$@" || status=$?

if compgen -G "$reports/*" >/dev/null; then
    echo "Sanitizer reports:" >&2
    for f in "$reports"/*; do
        echo "==== $f" >&2
        head -60 "$f" >&2
    done
    exit 1
fi
exit "$status"
