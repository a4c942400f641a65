#!/usr/bin/env bash
# Installs with apt-get whatever a fresh Debian machine lacks to build, run and test Tavolmera.
set -euo pipefail

packages=(cmake g++ make qt6-base-dev qt6-qpa-plugins libsqlite3-dev sqlite3 libbenchmark-dev
          xvfb xauth imagemagick fonts-liberation fonts-dejavu-core desktop-file-utils poppler-utils
          libzstd-dev python3 # python3: the CSV export's test reads the file back with a real CSV reader
          postgresql libpq-dev # postgresql: the server store's tests run against a throw-away cluster
          libsodium-dev python3-nacl # python3-nacl: the encrypted copy's format is proved by a script of its own
          qt6-pdf-dev # the document viewer shows PDFs, their thumbnails and a scan's pages come from Qt PDF
          qt6-image-formats-plugins # TIFF and other pictures a scanner or a letter brings
          libsane-dev libsane1 libsane-common sane-utils) # SANE reaches the scanners; its test backend stands in for one in the tests

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
    exit 0
fi

sudo=()
if [ "$(id -u)" != 0 ]; then
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
