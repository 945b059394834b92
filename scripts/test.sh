#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
#   scripts/test.sh              into build/ (or $BUILD_DIR)
#   scripts/test.sh --sanitize   the same built with AddressSanitizer and
#                                UndefinedBehaviorSanitizer, into build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."
options=()
if [[ "${1:-}" == "--sanitize" ]]; then
    export BUILD_DIR=${BUILD_DIR:-build-sanitize}
    options+=(-DMORVANE_SANITIZE=ON)
elif [[ $# -gt 0 ]]; then
    echo "usage: scripts/test.sh [--sanitize]" >&2
    exit 2
fi
scripts/deps.sh --test
scripts/build.sh "${options[@]}"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --parallel 2
