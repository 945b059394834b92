#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $BUILD_DIR).
#   scripts/build.sh [CMAKE_OPTION...] [--target TARGET...]
# Builds every target unless told which: scripts/run.sh builds the program alone, and a
# later build without targets in the same folder builds the rest.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
options=()
targets=()
while [[ $# -gt 0 ]]; do
    case $1 in
    --target) targets+=(--target "$2"); shift 2 ;;
    *) options+=("$1"); shift ;;
    esac
done
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
