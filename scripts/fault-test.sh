#!/bin/sh
# Fails every file call of each operation in turn, as a full disk and as an I/O
# error, fills the disk for good from each call on, and cuts the power after each of
# its writes and of the names it gives, checking after each that no
# history is lost or half-written and that every failure was told (see
# tests/app/tst_faults.cpp). The test suite runs a spread of these; this runs all.
# Usage: scripts/fault-test.sh   (build the tst_faults target first)
# Prints one line per operation: calls, faults injected, power cuts, lost, mixed, silent.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${TAVOLMERA_BUILD:-$here/build}/tst_faults
[ -x "$bin" ] || { echo "fault-test: $bin is not built (cmake --build build --target tst_faults)" >&2; exit 2; }
status=0
# The folders of the runs go in memory when there is a tmpfs: the disk's own flushes
# are not what is tested, and each of the thousands of runs makes several. Qt Test's
# watchdog is given the hours the largest operation may take.
tmp=${TMPDIR:-}
[ -z "$tmp" ] && [ -d /dev/shm ] && [ -w /dev/shm ] && tmp=/dev/shm
out=$(TMPDIR=${tmp:-/tmp} QTEST_FUNCTION_TIMEOUT=14400000 TAVOLMERA_FAULTS_FULL=1 "$bin" -maxwarnings 0 2>&1) || status=1
printf '%s\n' "$out" | grep '^fault test:'
if [ "$status" -ne 0 ]; then
    printf '%s\n' "$out" | grep -E 'FAIL|Loc|QWARN' >&2
    exit 1
fi
