#!/usr/bin/env bash
# Installs Tavolmera for the present user: the program's folder (default ~/Tavolmera)
# with tavolmera, tavolmera-help, tavolmera-scan (the scanner's program),
# tavolmera-newdb, tavolmera-server.so (the server's store), Tavolmera.hlp and the
# icon, a launcher in the applications menu and the icon in the user's icon theme.
#
#   scripts/install.sh [--demo] [FOLDER]
#
# Builds in Release into build-release/ (or $BUILD_DIR) and installs through
# `cmake --install`, the same rules a packager uses with a prefix of their own.
# An existing Datos.dat, and the copies Tavolmera keeps beside it, are never
# touched; installing again replaces the program and keeps the database. --demo
# writes a demo database when the folder has none.
# TAVOLMERA_BUILD_DIR=DIR installs from a tree already built instead (no build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

demo=0
folder=
for arg in "$@"; do
    case "$arg" in
        --demo) demo=1 ;;
        -h|--help) sed -n '2,14s/^# \{0,1\}//p' "$0"; exit 0 ;;
        -*) echo "Unknown option: $arg" >&2; exit 2 ;;
        *) if [ -n "$folder" ]; then echo "Only one folder, please." >&2; exit 2; fi
           folder=$arg ;;
    esac
done
folder=${folder:-$HOME/Tavolmera}
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
datadir=${XDG_DATA_HOME:-$HOME/.local/share}

# The program's own lock: held while a Tavolmera runs on this folder, whose files
# must not be replaced under it.
if [ -e "$folder/Tavolmera.lock" ] && command -v flock >/dev/null \
   && ! flock -n "$folder/Tavolmera.lock" true; then
    echo "Tavolmera is running from $folder: exit it first, then install again." >&2
    exit 1
fi

if [ -n "${TAVOLMERA_BUILD_DIR:-}" ]; then
    build=$TAVOLMERA_BUILD_DIR
else
    build=${BUILD_DIR:-$root/build-release}
    "$root/scripts/install-deps.sh"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAVOLMERA_BENCH=OFF >/dev/null
    cmake --build "$build" -j"$(nproc)" --target tavolmera tavolmera-newdb
fi

# The desktop entry and the icons go to the user's data folder, whatever the
# build tree was configured with.
TAVOLMERA_DESKTOP_DATADIR=$datadir cmake --install "$build" --prefix "$folder" >/dev/null
# What was installed, so that uninstall.sh removes exactly that.
cp "$build/install_manifest.txt" "$folder/.tavolmera-installed"

# A theme folder with an icon cache shows new icons only once the cache is rewritten.
if [ -e "$datadir/icons/hicolor/icon-theme.cache" ] && command -v gtk-update-icon-cache >/dev/null; then
    gtk-update-icon-cache -q -f -t "$datadir/icons/hicolor" 2>/dev/null || true
fi

echo "Tavolmera is installed in $folder"
echo "Its launcher is in the applications menu ($datadir/applications/tavolmera.desktop)."
if [ -e "$folder/Datos.dat" ]; then
    echo "The database $folder/Datos.dat is kept as it was."
elif [ "$demo" = 1 ]; then
    "$folder/tavolmera-newdb" "$folder/Datos.dat" 60 >/dev/null
    echo "A demo database with 60 made-up histories was written to $folder/Datos.dat"
else
    echo
    echo "There is no database yet. Tavolmera needs the file Datos.dat in $folder:"
    echo "  - to use an existing one, copy it there (Tavolmera must not be running):"
    echo "        cp /path/to/Datos.dat \"$folder/Datos.dat\""
    echo "  - to start with an empty one:"
    echo "        \"$folder/tavolmera-newdb\" \"$folder/Datos.dat\""
    echo "  - to try the program on made-up histories, install again with --demo."
fi
