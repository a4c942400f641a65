#!/usr/bin/env bash
# Builds only the `tavolmera` target in a fresh build folder and checks that the
# program's folder then holds what Help starts and opens: the help viewer and the
# help file (and the icon the viewer shows) beside the program; and the server's
# store, the module the program loads for a server file. Every way of
# building the program, scripts/run.sh included, must give a folder in which Help works.
#
# The compiler, the archiver and the linker are stood in for by `cmake -E touch`:
# what is checked is which files a build of the program makes and where, not the
# code, so the test costs a configure and the moc runs, not a compilation.
#   tst_program_folder.sh SOURCE_DIR CMAKE_COMMAND [CMAKE ARGUMENTS...]
set -uo pipefail
source=$(cd "$1" && pwd)
cmake=$2
shift 2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
build=$tmp/build

passed=0
failed=0
check() { # description, command...
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $what"
    fi
}

touch_rule="<CMAKE_COMMAND> -E touch"
if ! "$cmake" -S "$source" -B "$build" -G "Unix Makefiles" -DTAVOLMERA_BENCH=OFF "$@" \
        "-DCMAKE_CXX_COMPILE_OBJECT=$touch_rule <OBJECT>" \
        "-DCMAKE_CXX_LINK_EXECUTABLE=$touch_rule <TARGET>" \
        "-DCMAKE_CXX_CREATE_SHARED_MODULE=$touch_rule <TARGET>" \
        "-DCMAKE_CXX_ARCHIVE_CREATE=$touch_rule <TARGET>" \
        "-DCMAKE_CXX_ARCHIVE_APPEND=$touch_rule <TARGET>" \
        "-DCMAKE_CXX_ARCHIVE_FINISH=" >"$tmp/configure.log" 2>&1; then
    cat "$tmp/configure.log"
    echo "FAIL: configure"
    exit 1
fi
if ! "$cmake" --build "$build" -j2 --target tavolmera >"$tmp/build.log" 2>&1; then
    cat "$tmp/build.log"
    echo "FAIL: build of the tavolmera target"
    exit 1
fi

check "the program is built" [ -e "$build/tavolmera" ]
check "the help viewer is built beside it" [ -e "$build/tavolmera-help" ]
check "the help file is beside it" cmp -s "$build/Tavolmera.hlp" "$source/app/help/Tavolmera.hlp"
check "the icon is beside it" cmp -s "$build/tavolmera.png" "$source/app/icons/tavolmera-48.png"
check "the server's store is built beside it" [ -e "$build/tavolmera-server.so" ]

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
