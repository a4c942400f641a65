#!/usr/bin/env bash
# Sets up, builds (warnings are errors) and runs every test, GUI tests on a virtual X server.
#
#   scripts/test.sh              into build-test/ (or $BUILD_DIR)
#   scripts/test.sh --sanitize   into build-asan/ (or $BUILD_DIR), a Debug build with
#                                AddressSanitizer and UndefinedBehaviorSanitizer; any
#                                report of either, or of LeakSanitizer, fails the run
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sanitize=0
case "${1:-}" in
    "") ;;
    --sanitize) sanitize=1 ;;
    *) echo "usage: scripts/test.sh [--sanitize]" >&2; exit 2 ;;
esac
"$root/scripts/install-deps.sh"
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24")

# A throw-away PostgreSQL cluster for the tests of the server store, stopped and
# removed however the run ends. Those tests skip themselves when the variable is unset.
cluster=$(mktemp -d "${TMPDIR:-/tmp}/tavolmera-pg.XXXXXX")
trap '"$root/scripts/pg-cluster.sh" stop "$cluster" || true' EXIT
TAVOLMERA_TEST_SERVER=$("$root/scripts/pg-cluster.sh" start "$cluster")
export TAVOLMERA_TEST_SERVER

if [ "$sanitize" = 0 ]; then
    build=${BUILD_DIR:-$root/build-test}
    BUILD_DIR="$build" "$root/scripts/build.sh" -DTAVOLMERA_WERROR=ON

    # The benchmark on a small database, so that it keeps working; real figures come
    # from a run on 100,000 histories (see README).
    TAVOLMERA_BENCH_ROWS=2000 "$build/tavolmera-bench" --benchmark_min_time=0.01 >/dev/null
    TAVOLMERA_BENCH_ROWS=2000 TAVOLMERA_BENCH_ENTRIES=20000 "$build/tavolmera-bench-record" \
        --benchmark_min_time=0.01 >/dev/null
    TAVOLMERA_BENCH_ROWS=2000 TAVOLMERA_BENCH_DOC_MB=64 QT_QPA_PLATFORM=offscreen "$build/tavolmera-bench-documents" \
        --benchmark_min_time=0.01 >/dev/null
    "$build/tavolmera-bench-thumbnails" --benchmark_min_time=0.01 >/dev/null

    cd "$build"
    # Two at a time, but only one test with windows (they hold the lock "display": on
    # one display they would take the focus from each other). Not exec: the cluster is
    # stopped when this script ends.
    "${xvfb[@]}" ctest --output-on-failure -j2
    exit
fi

build=${BUILD_DIR:-$root/build-asan}
# No benchmarks here: their timings mean nothing under the sanitizers, and the store
# code they drive is run by the store tests in this build.
BUILD_DIR="$build" "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=Debug -DTAVOLMERA_WERROR=ON \
    -DTAVOLMERA_SANITIZE=ON -DTAVOLMERA_BENCH=OFF

# AddressSanitizer and LeakSanitizer write their reports to files, so that a report
# from a program a test starts and whose output it keeps (the program itself,
# tavolmera-newdb) is not lost. UndefinedBehaviorSanitizer writes to the test's
# output whatever it is told, and ends the process.
reports=$build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0"

cd "$build"
status=0
# tst_program_folder is left out: it builds the program in a folder of its own
# without the sanitizers and runs none of its code, so it would only repeat the
# plain run's check at a cost.
# The NAME_server entries are left out too: they run file tests again over the
# server store, whose own code the server tests (tst_server_*) run in this build.
"${xvfb[@]}" ctest --output-on-failure -j2 -E '^(tst_program_folder|tst_.*_server)$' || status=$?

found=0
for report in "$reports"/*; do
    [ -e "$report" ] || continue
    found=1
    echo "---- $report"
    cat "$report"
done
if grep -q "runtime error:" Testing/Temporary/LastTest.log 2>/dev/null; then
    found=1
    echo "---- UndefinedBehaviorSanitizer, in the tests' output:"
    grep -A12 "runtime error:" Testing/Temporary/LastTest.log
fi
if [ "$found" = 1 ]; then
    echo "The sanitizers reported the faults above." >&2
    exit 1
fi
exit "$status"
