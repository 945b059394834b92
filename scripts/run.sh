#!/usr/bin/env bash
# Installs what is missing, builds the program alone (not the tests or the benchmark), and
# starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh --target morvane-converter
exec "${BUILD_DIR:-build}/morvane-converter"
