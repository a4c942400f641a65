#!/usr/bin/env bash
# Sets up, builds and starts Tavolmera. A demo Datos.dat is put beside the program
# when there is none; an existing one is never touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
BUILD_DIR="$build" BUILD_TARGETS="tavolmera tavolmera-newdb" "$root/scripts/build.sh"

if [ ! -e "$build/Datos.dat" ]; then
    "$build/tavolmera-newdb" "$build/Datos.dat" 60
    echo "A demo database with 60 histories was written to $build/Datos.dat"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: starting Tavolmera on a virtual X server (xvfb-run)."
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tavolmera"
fi
exec "$build/tavolmera"
