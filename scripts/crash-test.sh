#!/bin/sh
# Kills a child process that writes to a database N times at random moments and
# checks after each kill that nothing reported was lost (see tests/app/tst_crash.cpp).
# Usage: scripts/crash-test.sh N [SEED]   (build the tst_crash target first)
# Prints one line: kills, steps checked, histories lost.
set -eu
kills=${1:?usage: scripts/crash-test.sh N [SEED]}
seed=${2:-1}
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${TAVOLMERA_BUILD:-$here/build}/tst_crash
[ -x "$bin" ] || { echo "crash-test: $bin is not built (cmake --build build --target tst_crash)" >&2; exit 2; }
# QtTest ends a test function after 5 minutes unless told otherwise; a long run takes more.
out=$(QTEST_FUNCTION_TIMEOUT=86400000 TAVOLMERA_CRASH_KILLS=$kills TAVOLMERA_CRASH_SEED=$seed QT_QPA_PLATFORM=offscreen "$bin" -maxwarnings 0 2>&1) || {
    printf '%s\n' "$out" | grep -E 'FAIL|Loc|crash test' >&2
    exit 1
}
printf '%s\n' "$out" | grep '^crash test:'
