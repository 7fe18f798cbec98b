#!/usr/bin/env bash
# Fuzzing campaigns against the parsers of outside input (clang + libFuzzer, ASan, UBSan).
#   scripts/fuzz.sh --list                  names the targets
#   scripts/fuzz.sh TARGET SECONDS [ARGS]   builds into build-fuzz/ and fuzzes TARGET for SECONDS;
#                                           ARGS go to libFuzzer as they are (e.g. -jobs=2)
#   scripts/fuzz.sh --merge TARGET          folds the campaign's finds into a minimal
#                                           fuzz/corpus/TARGET
# SORAVEL_FUZZ_NO_BUILD=1 runs what build-fuzz/ holds without building (while another build runs).
# New inputs go to build-fuzz/work/TARGET, crashes to build-fuzz/artifacts/TARGET/. A crash, a
# hang over one second on one input, a leak or more than 256 MB is a fault. The committed corpus
# and regression inputs are replayed by ctest on every build (soravel_fuzz_replay).
set -euo pipefail
cd "$(dirname "$0")/.."

targets() {
    sed -n '/^set(SORAVEL_FUZZ_TARGETS/,/)/p' fuzz/CMakeLists.txt |
        sed -e 's/set(SORAVEL_FUZZ_TARGETS//' -e 's/)//' | tr -s ' \n' '\n' | sed -e '/^$/d' -e 's/:.*//'
}

usage() {
    sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
}

[[ $# -ge 1 ]] || usage
if [[ $1 == --list ]]; then
    targets
    exit 0
fi

merge=0
if [[ $1 == --merge ]]; then
    merge=1
    shift
    [[ $# -ge 1 ]] || usage
    target=$1
    shift
else
    [[ $# -ge 2 ]] || usage
    target=$1
    seconds=$2
    shift 2
    [[ $seconds =~ ^[0-9]+$ ]] || { echo "SECONDS must be a whole number" >&2; exit 2; }
fi
targets | grep -qx -- "$target" || { echo "no fuzz target named $target; see --list" >&2; exit 2; }

# libFuzzer ships with clang's runtime libraries; only fuzzing needs them.
missing=()
for p in clang libclang-rt-14-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "installing ${missing[*]}" >&2
    sudo=""
    [[ $(id -u) -eq 0 ]] || sudo=sudo
    $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
cxx=$(command -v clang++-14 || command -v clang++)

build=build-fuzz
if [[ -z ${SORAVEL_FUZZ_NO_BUILD:-} ]]; then
# -O1 with assertions on and line tables only: quick to build, and every stack still reads.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -gline-tables-only" \
    -DCMAKE_CXX_COMPILER="$cxx" \
    -DSORAVEL_FUZZ=ON -DSORAVEL_BUILD_TESTS=OFF -DSORAVEL_BUILD_BENCH=OFF >/dev/null
nice cmake --build "$build" --target "fuzz_$target"
fi

exe=$build/fuzz/fuzz_$target
corpus=fuzz/corpus/$target
work=$build/work/$target
artifacts=$build/artifacts/$target
mkdir -p "$corpus" "$work" "$artifacts"
# A small quarantine: ASan's default keeps up to 256 MB of freed memory, which would count against
# the RSS limit and blame whichever input happens to run when it fills up.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1:quarantine_size_mb=16}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

if [[ $merge -eq 1 ]]; then
    # Everything found so far, reduced to the inputs that each add coverage.
    merged=$(mktemp -d)
    "$exe" -merge=1 -timeout=1 -rss_limit_mb=256 "$merged" "$corpus" "$work" "$@"
    rm -f "$corpus"/*
    cp "$merged"/* "$corpus"/
    rm -rf "$merged"
    echo "$target: $(ls "$corpus" | wc -l) files, $(du -sh "$corpus" | cut -f1) in $corpus"
    exit 0
fi

seeds=("$corpus")
[[ -d fuzz/regressions/$target ]] && seeds+=("fuzz/regressions/$target")
log=$build/logs/$target.log
mkdir -p "$(dirname "$log")"
status=0
nice "$exe" "$work" "${seeds[@]}" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=256 \
    -detect_leaks=1 -print_final_stats=1 -artifact_prefix="$artifacts/" "$@" 2>&1 |
    tee "$log" || status=$?

execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)
echo "== $target: ${execs:-?} executions, ${cov:-no coverage line}, $(ls "$work" | wc -l) new inputs in $work"
if [[ $status -ne 0 ]]; then
    echo "== $target: FAULT (exit $status); inputs in $artifacts/, log in $log"
fi
exit $status
