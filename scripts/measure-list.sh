#!/usr/bin/env bash
# Measures the patient list on 100,000 histories in the real program: the time the
# List button takes to show the grid, the time to reach the last row, and the
# program's resident memory (VmRSS now, VmHWM its peak) once the list has been shown
# and scrolled from end to end. Then the grid alone, timed step by step, with
# tavolmera-bench-list.
#
#     scripts/measure-list.sh [DISPLAY_NUMBER]      (default 11)
#
# Uses the file $MEASURE_DB names, else /tmp/tavolmera-bench-100000.dat when it is there (the benchmark's file), else
# makes a database of 100,000 histories with tavolmera-newdb. The program runs from a
# folder of its own in /tmp, with a copy of the file as its Datos.dat; the folder,
# the program and its virtual X server are removed at the end. Screenshots are left
# in that folder's place under /tmp/tavolmera-measure-shots. MEASURE_SMAPS=FILE keeps
# the program's /proc/PID/smaps of the moment the list is shown, to see which
# mappings hold the resident memory. MEASURE_SERVER=URI runs the program on that
# server instead (a Datos.server, the server's module beside the program), without
# the grid alone. MEASURE_SETTLE=1 shows the list only once the
# start's work in the background (the backup's compression) has ended.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
display=${1:-11}
rows=100000
shots=/tmp/tavolmera-measure-shots

cmake --build "$build" --target tavolmera tavolmera-newdb tavolmera-bench-list >/dev/null

work=$(mktemp -d /tmp/tavolmera-measure-XXXXXX)
xvfb=""
program=""
cleanup() {
    [ -n "$program" ] && kill "$program" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

if [ -n "${MEASURE_SERVER:-}" ]; then
    echo "$MEASURE_SERVER" >"$work/Datos.server"
    cp "$build/tavolmera-server.so" "$work/"
elif [ -n "${MEASURE_DB:-}" ]; then
    cp "$MEASURE_DB" "$work/Datos.dat"
elif [ -f /tmp/tavolmera-bench-$rows.dat ]; then
    cp /tmp/tavolmera-bench-$rows.dat "$work/Datos.dat"
else
    "$build/tavolmera-newdb" "$work/Datos.dat" $rows
fi
cp "$build/tavolmera" "$work/tavolmera"
mkdir -p "$shots"

now() { date +%s%N; }
ms() { echo $(( ($2 - $1) / 1000000 )); }
memory() { grep -E '^(VmRSS|VmHWM|RssAnon|RssFile)' "/proc/$program/status" | tr -s ' \t' ' ' | tr '\n' ' '; }
visible() { DISPLAY=:$display xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
wait_visible() { # name, timeout in seconds
    local end=$(( $(date +%s) + $2 ))
    until [ -n "$(visible "$1")" ]; do
        [ "$(date +%s)" -ge "$end" ] && { echo "timed out waiting for \"$1\"" >&2; return 1; }
        sleep 0.02
    done
}
wait_hidden() {
    local end=$(( $(date +%s) + $2 ))
    while [ -n "$(visible "$1")" ]; do
        [ "$(date +%s)" -ge "$end" ] && { echo "timed out waiting for \"$1\" to go" >&2; return 1; }
        sleep 0.02
    done
}
shot() { DISPLAY=:$display import -window root "$shots/$1.png"; }

Xvfb :$display -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
sleep 1
started=$(now)
DISPLAY=:$display "$work/tavolmera" >"$work/program.log" 2>&1 &
program=$!

# Splash (3 seconds), compaction of the file behind it, then the history form.
wait_visible "Clinical Histories" 600
echo "history form mapped $(ms "$started" "$(now)") ms after the program was started (the splash alone lasts 3000 ms)"
sleep 1
echo "history form shown: $(memory)"
if [ -n "${MEASURE_SETTLE:-}" ]; then
    # The start's backup is compressed on a thread of its own (minutes at a million
    # histories): wait until the program has used no processor time for 2 seconds.
    cpu() { awk '{print $14 + $15}' "/proc/$program/stat"; }
    settle=$(now)
    last=$(cpu)
    idle=0
    while [ "$idle" -lt 4 ]; do
        sleep 0.5
        c=$(cpu)
        if [ "$c" = "$last" ]; then idle=$((idle + 1)); else idle=0; last=$c; fi
    done
    echo "the start's background work ended $(ms "$settle" "$(now)") ms later: $(memory)"
fi
shot 1-history-form

# List (the button at the left of the top row).
t0=$(now)
DISPLAY=:$display xdotool mousemove 24 35 click 1
wait_visible "Patients list" 60
t1=$(now)
echo "List shows the grid in $(ms "$t0" "$t1") ms (window mapped)"
sleep 1
shot 2-list-first-rows
echo "list shown: $(memory)"
[ -n "${MEASURE_SMAPS:-}" ] && cp "/proc/$program/smaps" "$MEASURE_SMAPS"

# To the last row and back with the keyboard, then the scroll bar dragged from the
# top to the bottom and back, painting the screens on the way.
t0=$(now)
DISPLAY=:$display xdotool key ctrl+End
sleep 0.5
shot 3-list-last-rows
DISPLAY=:$display xdotool key ctrl+Home
t1=$(now)
echo "Ctrl+End, screenshot, Ctrl+Home: $(ms "$t0" "$t1") ms"
win=$(visible "Patients list")
eval "$(DISPLAY=:$display xdotool getwindowgeometry --shell "$win")"
# The grid's vertical scroll bar: at the right edge of the 9552 x 5436 twip grid
# placed at 0, 480 under the menu bar.
bar_x=$(( X + 9552 / 15 - 8 ))
top_y=$(( Y + 21 + 480 / 15 + 26 ))  # on the thumb, at the top of its groove
bottom_y=$(( Y + 21 + (480 + 5436) / 15 - 40 ))
DISPLAY=:$display xdotool mousemove $bar_x $top_y mousedown 1
for i in $(seq 0 100); do
    DISPLAY=:$display xdotool mousemove $bar_x $(( top_y + (bottom_y - top_y) * i / 100 ))
done
DISPLAY=:$display xdotool mouseup 1
shot 4-list-dragged-to-end
for i in $(seq 100 -1 0); do
    DISPLAY=:$display xdotool mousemove $bar_x $(( top_y + (bottom_y - top_y) * i / 100 ))
done
DISPLAY=:$display xdotool mousemove $bar_x $top_y mousedown 1 mousemove $bar_x $bottom_y mouseup 1
sleep 0.5
echo "after scrolling end to end: $(memory)"

# Back to the history form on the last row.
DISPLAY=:$display xdotool key ctrl+End
t0=$(now)
DISPLAY=:$display xdotool mousemove 28 35 click 1
wait_visible "Clinical Histories" 60
t1=$(now)
sleep 1
echo "History shows the form in $(ms "$t0" "$t1") ms (window mapped)"
shot 5-history-last
echo "end: $(memory)"
kill "$program"
program=""

[ -n "${MEASURE_SERVER:-}" ] && exit 0
echo
echo "The grid alone (tavolmera-bench-list, offscreen):"
QT_QPA_PLATFORM=offscreen "$build/tavolmera-bench-list" "$work/Datos.dat" 400 1000 2>/dev/null
echo
echo "Screenshots: $shots"
