#!/usr/bin/env bash
# Measures what the Linux player costs in a desktop window: the demo show
# playing in a 1280x720 window under Xvfb, and a show whose one picture
# waits, each for SECONDS (default 60) after a 2 s start; then the demo as a
# hack, drawing into another program's 1280x720 window (-window-id). Reads the CPU time
# of all the player's threads from /proc and prints the share of one core,
# with the frames the X server was sent. Then a photograph at 1920x1080 that
# zooms slowly while it waits, and the same standing still. Goals: demo at
# most 10 %, a waiting picture under 1 %, the zoom at most 25 %, the still
# photograph at most 1 %; exit code 1 when a goal is missed.
#   bench/measure_window.sh [NATIVE_BUILD_DIR [SECONDS]]   (default build/release, 60)
set -euo pipefail
build="$(realpath "${1:-build/release}")"
seconds="${2:-60}"
if [ "${INSIDE_XVFB:-}" != 1 ]; then
  export INSIDE_XVFB=1
  exec "$(dirname "$0")/../scripts/with-x" -s "-screen 0 1920x1080x24" "$0" "$build" "$seconds"
fi
kvamake="$build/src/tools/kvamake/kvamake"
demo="$build/examples/demo/demo.kvasaver"
media="$(dirname "$(realpath "$0")")/../examples/demo/media"  # the demo's pictures, in the source tree
for f in "$kvamake" "$demo" "$build/src/kvasaver"; do
  [ -e "$f" ] || { echo "measure_window: $f is missing (build the native tree first)"; exit 2; }
done
work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

cp "$media/ball.png" "$work/"
cat >"$work/still.toml" <<'TOML'
title = "Still"
description = "One picture that waits."
background = "#000000"

[[block]]
kind = "picture"
file = "ball.png"
appear = "None"
disappear = "None"
wait = 3600
duration = 1
TOML
"$kvamake" build -q --player "$build/src/kvasaver" -o "$work/still" "$work/still.toml" >/dev/null

# A 2400x1350 photograph-like picture (stored 1.25 times the screen for its
# motion), zooming in for an hour; and the same picture standing still.
ffmpeg -v error -y -f lavfi -i testsrc2=s=2400x1350 -frames:v 1 "$work/photo.png"
for motion in zoom-in none; do
  cat >"$work/photo-$motion.toml" <<TOML
title = "Photo"
background = "#000000"
screen = [1920, 1080]

[[block]]
kind = "picture"
file = "photo.png"
appear = "None"
disappear = "None"
fit = "contain"
motion = "$motion"
wait = 3600
duration = 1
TOML
  "$kvamake" build -q --player "$build/src/kvasaver" -o "$work/photo-$motion" "$work/photo-$motion.toml" >/dev/null
done

cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'; }

# measure NAME GOAL_PERCENT SAVER [WHERE...]: plays it (by default in its
# own 1280x720 window) and prints the share.
status=0
measure() {
  local name=$1 goal=$2 saver=$3
  shift 3
  local where=("$@")
  [ "${#where[@]}" -gt 0 ] || where=(--window --screen 1280x720)
  "$saver" "${where[@]}" --mute &
  pid=$!
  sleep 2
  local c0 t0 c1 t1
  c0="$(cpu_ns "$pid")" t0="$(date +%s%N)"
  sleep "$seconds"
  c1="$(cpu_ns "$pid")" t1="$(date +%s%N)"
  kill -0 "$pid" 2>/dev/null || { echo "measure_window: $name ended early"; exit 2; }
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
  awk -v n="$name" -v g="$goal" -v c=$((c1 - c0)) -v t=$((t1 - t0)) 'BEGIN {
    share = 100 * c / t
    printf "%s: %.2f %% of one core over %.1f s (goal: at most %s %%)\n", n, share, t / 1e9, g
    exit share <= g ? 0 : 1
  }' || status=1
}
measure "demo in a 1280x720 window" 10 "$demo"
measure "a waiting picture in a 1280x720 window" 1 "$work/still"
measure "a photograph zooming at 1920x1080" 25 "$work/photo-zoom-in" --window --screen 1920x1080
measure "a photograph standing still at 1920x1080" 1 "$work/photo-none" --window --screen 1920x1080
xtool="$build/tests/xtool"
if [ -x "$xtool" ]; then
  mkfifo "$work/hold"
  "$xtool" window 1280x720 <"$work/hold" >"$work/window-id" &
  exec 4>"$work/hold"  # the host window lives while this stays open
  sleep 0.5
  measure "demo in another program's 1280x720 window" 10 "$demo" -window-id "$(cat "$work/window-id")"
  exec 4>&-
fi
exit "$status"
