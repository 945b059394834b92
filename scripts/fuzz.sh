#!/usr/bin/env bash
# Fuzzes each reader of file bytes with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, for a fixed time each (60 s unless told), starting from seed
# files the tests' helpers write; installs clang and what else is missing first.
#   scripts/fuzz.sh [--seconds N] [TARGET...]   TARGET: pngprofile webpprofile outputcheck
# Builds into build-fuzz/ (or $FUZZ_BUILD_DIR). The inputs found to reach new code stay in
# its corpus/ for the next run; an input that breaks a promise is saved as
# crashes/TARGET-..., and the script then fails.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
targets=()
while [[ $# -gt 0 ]]; do
    case $1 in
    --seconds) seconds=$2; shift 2 ;;
    -*) echo "usage: scripts/fuzz.sh [--seconds N] [TARGET...]" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
    esac
done
[[ ${#targets[@]} -gt 0 ]] || targets=(pngprofile webpprofile outputcheck)

scripts/deps.sh --fuzz
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DMORVANE_FUZZ=ON -DMORVANE_DPKG_BUILDFLAGS=OFF -DMORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)" --target fuzz_seeds \
    "${targets[@]/#/fuzz_}"

fuzz=$build_dir/tests/fuzz
seeds=$build_dir/seeds
rm -rf "$seeds"
QT_QPA_PLATFORM=offscreen "$fuzz/fuzz_seeds" "$seeds"
mkdir -p "$build_dir/crashes"
# The targets write the files they read in a folder of their own, in memory where there is
# room for it.
[[ -d /dev/shm && -w /dev/shm ]] && export TMPDIR=/dev/shm
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
    corpus=$build_dir/corpus/$target
    mkdir -p "$corpus"
    log=$build_dir/fuzz-$target.log
    status=0
    "$fuzz/fuzz_$target" -max_total_time="$seconds" -dict=tests/fuzz/chunks.dict \
        -artifact_prefix="$build_dir/crashes/$target-" -print_final_stats=1 \
        "$corpus" "$seeds/$target" >"$log" 2>&1 || status=$?
    if [[ $status -ne 0 ]]; then
        tail -n 60 "$log" >&2
        echo "FAIL: fuzz_$target ended with status $status; the input is in $build_dir/crashes/" >&2
        exit 1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz_$target: $runs inputs in $seconds s, $(ls "$corpus" | wc -l) in the corpus, no broken promise"
done
echo "No broken promise."
