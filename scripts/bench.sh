#!/usr/bin/env bash
# Installs what is missing, builds, and runs the benchmark, which prints a table of
# figures. The windows whose start-up is measured are shown on a private Xvfb server;
# conversions and the event loop are measured offscreen (the slow-disk row under strace).
# Options go to the benchmark,
# e.g. scripts/bench.sh --rounds 11. Takes about five minutes on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --bench >&2
scripts/build.sh >&2
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    "${BUILD_DIR:-build}/bench/morvane-bench" "$@"
