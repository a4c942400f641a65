#!/usr/bin/env bash
# Removes what scripts/install.sh put in FOLDER (default ~/Tavolmera) and in the
# user's applications menu and icon theme. Datos.dat and the copies Tavolmera kept
# beside it stay where they are.
#
#   scripts/uninstall.sh [FOLDER]
set -euo pipefail
folder=${1:-$HOME/Tavolmera}
case "$folder" in -h|--help) sed -n '2,6s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
if [ ! -d "$folder" ]; then
    echo "There is no folder $folder." >&2
    exit 1
fi
folder=$(cd "$folder" && pwd)
manifest=$folder/.tavolmera-installed
if [ ! -f "$manifest" ]; then
    echo "$folder holds no Tavolmera installed by install.sh." >&2
    exit 1
fi
if [ -e "$folder/Tavolmera.lock" ] && command -v flock >/dev/null \
   && ! flock -n "$folder/Tavolmera.lock" true; then
    echo "Tavolmera is running from $folder: exit it first." >&2
    exit 1
fi

dirs=()
while IFS= read -r file || [ -n "$file" ]; do
    [ -n "$file" ] || continue
    case "$(basename "$file")" in
        Datos.dat|Datos-*.dat|D.dat|D-*.dat) continue ;; # never the user's data
    esac
    if [ -f "$file" ] || [ -L "$file" ]; then
        rm -f -- "$file"
        dirs+=("$(dirname "$file")")
    fi
done < "$manifest"
rm -f -- "$manifest" "$folder/Tavolmera.lock"

# The folders made for the icons, when nothing else is left in them; the menu's
# and the icon theme's own folders stay.
hicolor=${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor
for dir in "${dirs[@]}"; do
    while [[ "$dir" == "$hicolor"/* ]] && rmdir -- "$dir" 2>/dev/null; do
        dir=$(dirname "$dir")
    done
done
rmdir -- "$folder" 2>/dev/null || true

if [ -d "$folder" ]; then
    echo "Tavolmera is removed from $folder; what is left there (the database and any kept copies) stays."
else
    echo "Tavolmera is removed; $folder held nothing else and is gone too."
fi
