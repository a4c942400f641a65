#!/usr/bin/env bash
# Sets up, builds (warnings are errors) and runs every test, GUI tests on a virtual X server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-test}
"$root/scripts/install-deps.sh"
BUILD_DIR="$build" "$root/scripts/build.sh" -DTAVOLMERA_WERROR=ON

# The benchmark on a small database, so that it keeps working; real figures come
# from a run on 100,000 histories (see README).
TAVOLMERA_BENCH_ROWS=2000 "$build/tavolmera-bench" --benchmark_min_time=0.01 >/dev/null

cd "$build"
# One test at a time: GUI tests on one display would take the focus from each other.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure
