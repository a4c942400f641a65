#!/usr/bin/env bash
# Installs the program from the test build tree into temporary folders, as
# scripts/install.sh does for a user and `cmake --install` for a packager, and
# checks what lands where: the program's folder, the launcher and the icons; that
# installing again keeps Datos.dat byte for byte and replaces the program; and
# that uninstalling leaves the database and the copies kept beside it.
#   tst_install.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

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
same() { cmp -s "$1" "$2"; }
absent() { [ ! -e "$1" ]; }
executable() { [ -f "$1" ] && [ -x "$1" ]; }

export HOME=$tmp/home
export XDG_DATA_HOME=$HOME/.local/share
export TAVOLMERA_BUILD_DIR=$build
unset TAVOLMERA_DESKTOP_DATADIR
apps=$XDG_DATA_HOME/applications
icons=$XDG_DATA_HOME/icons/hicolor

validate() { # the entry passes desktop-file-validate without a word, not even a hint
    local out
    out=$(desktop-file-validate "$1" 2>&1) && [ -z "$out" ] || { echo "$out"; return 1; }
}

# A folder name with blanks and characters that a desktop entry's Exec must quote.
folder="$tmp/My Tavolmera \$HOME's 100%"

# ------------------------------------------------------------------ first install
out=$("$source/scripts/install.sh" --demo "$folder" 2>&1)
check "install --demo succeeds" [ $? = 0 ]
for program in tavolmera tavolmera-help tavolmera-scan tavolmera-newdb; do
    check "$program installed" executable "$folder/$program"
    check "$program is the one built" same "$folder/$program" "$build/$program"
done
check "the server's store installed beside the program" same "$folder/tavolmera-server.so" "$build/tavolmera-server.so"
check "help file installed" same "$folder/Tavolmera.hlp" "$source/app/help/Tavolmera.hlp"
check "icon in the folder" [ -s "$folder/tavolmera.png" ]
check "demo database written" [ "$(head -c 15 "$folder/Datos.dat")" = "SQLite format 3" ]
check "install says where the database is" grep -q "Datos.dat" <<<"$out"

check "launcher installed" [ -f "$apps/tavolmera.desktop" ]
check "launcher passes desktop-file-validate" validate "$apps/tavolmera.desktop"
check "launcher name" grep -qx "Name=Tavolmera" "$apps/tavolmera.desktop"
check "launcher categories" grep -qx "Categories=Science;MedicalSoftware;" "$apps/tavolmera.desktop"
check "launcher icon" grep -qx "Icon=tavolmera" "$apps/tavolmera.desktop"
check "launcher runs the installed program, quoted" \
    grep -qxF "Exec=\"$tmp/My Tavolmera \\\\\$HOME's 100%%/tavolmera\"" "$apps/tavolmera.desktop"
for size in 48 128 256; do
    png=$icons/${size}x${size}/apps/tavolmera.png
    check "icon ${size}px installed" [ -f "$png" ]
    # PNG width and height, big-endian at bytes 16 and 20.
    check "icon ${size}px is $size pixels" [ "$(od --endian=big -An -tu4 -j16 -N8 "$png" | xargs)" = "$size $size" ]
done
check "scalable icon installed" grep -q "<svg" "$icons/scalable/apps/tavolmera.svg"

# ------------------------------------------------------------------ install again
cp "$folder/Datos.dat" "$tmp/before.dat"
printf 'changed by the user' >>"$folder/Datos.dat"
cp "$folder/Datos.dat" "$tmp/before.dat"
printf 'an older version' >"$folder/tavolmera-help"
touch -d '2001-01-01' "$folder/tavolmera-help"
out=$("$source/scripts/install.sh" --demo "$folder" 2>&1)
check "second install succeeds" [ $? = 0 ]
check "second install keeps Datos.dat byte for byte" same "$folder/Datos.dat" "$tmp/before.dat"
check "second install says the database is kept" grep -q "kept" <<<"$out"
check "second install replaces the program" same "$folder/tavolmera-help" "$build/tavolmera-help"
out=$("$source/scripts/install.sh" "$folder" 2>&1)
check "install without --demo keeps Datos.dat too" same "$folder/Datos.dat" "$tmp/before.dat"

# ------------------------------------------------------------------ while Tavolmera runs
# A running Tavolmera holds the lock of its folder; its files are not replaced under it.
(exec 9>>"$folder/Tavolmera.lock" && flock 9 && exec sleep 30) &
holder=$! # the process that holds the lock itself
for _ in $(seq 50); do flock -n "$folder/Tavolmera.lock" true || break; sleep 0.1; done
printf 'running' >"$tmp/running"
cp "$tmp/running" "$folder/tavolmera-help"
out=$("$source/scripts/install.sh" "$folder" 2>&1)
check "install refuses while Tavolmera runs" [ $? != 0 ]
check "and says so" grep -q "running" <<<"$out"
check "and leaves the program alone" same "$folder/tavolmera-help" "$tmp/running"
out=$("$source/scripts/uninstall.sh" "$folder" 2>&1)
check "uninstall refuses while Tavolmera runs" [ $? != 0 ]
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
"$source/scripts/install.sh" "$folder" >/dev/null 2>&1
check "install goes on once it has ended" same "$folder/tavolmera-help" "$build/tavolmera-help"

# ------------------------------------------------------------------ no database, no --demo
bare=$tmp/bare
out=$("$source/scripts/install.sh" "$bare" 2>&1)
check "install without a database succeeds" [ $? = 0 ]
check "and writes none" absent "$bare/Datos.dat"
check "and says how to put one there" grep -q "copy it there" <<<"$out"
"$source/scripts/uninstall.sh" "$bare" >/dev/null 2>&1
check "uninstalling an otherwise empty folder removes it" absent "$bare"

# ------------------------------------------------------------------ uninstall
touch "$folder/Datos-20260101-120000.dat" "$folder/D-20260101-120000.dat"
out=$("$source/scripts/uninstall.sh" "$folder" 2>&1)
check "uninstall succeeds" [ $? = 0 ]
check "uninstall leaves Datos.dat" same "$folder/Datos.dat" "$tmp/before.dat"
check "uninstall leaves the kept copies" [ -e "$folder/Datos-20260101-120000.dat" ] && [ -e "$folder/D-20260101-120000.dat" ]
for name in tavolmera tavolmera-help tavolmera-newdb tavolmera-server.so Tavolmera.hlp tavolmera.png tavolmera.svg; do
    check "uninstall removes $name" absent "$folder/$name"
done
check "uninstall removes the launcher" absent "$apps/tavolmera.desktop"
check "uninstall removes the icons" [ -z "$(find "$icons" -name 'tavolmera.*' 2>/dev/null)" ]

# ------------------------------------------------------------------ a packager's install
unset TAVOLMERA_BUILD_DIR
cmake --install "$build" --prefix "$tmp/pkg" >/dev/null
check "cmake --install: the program's folder is the prefix" executable "$tmp/pkg/tavolmera"
check "cmake --install: no database" absent "$tmp/pkg/Datos.dat"
check "cmake --install: launcher under the prefix" \
    grep -qxF "Exec=\"$tmp/pkg/tavolmera\"" "$tmp/pkg/share/applications/tavolmera.desktop"
check "cmake --install: launcher validates" validate "$tmp/pkg/share/applications/tavolmera.desktop"
DESTDIR=$tmp/stage cmake --install "$build" --prefix /opt/tavolmera >/dev/null
check "DESTDIR: staged program" executable "$tmp/stage/opt/tavolmera/tavolmera-help"
check "DESTDIR: launcher names the final place" \
    grep -qxF 'Exec="/opt/tavolmera/tavolmera"' "$tmp/stage/opt/tavolmera/share/applications/tavolmera.desktop"
check "DESTDIR: icons staged" [ -f "$tmp/stage/opt/tavolmera/share/icons/hicolor/scalable/apps/tavolmera.svg" ]
check "nothing outside the temporary folders" absent "$tmp/opt"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
