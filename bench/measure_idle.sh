#!/usr/bin/env bash
# Measures what the POSIX player costs while nothing is due: a saver whose one
# picture waits 5 seconds runs headless on the real clock, and the CPU time
# of all its threads between 1 s and 5 s after the start (the wait phase) is
# read from /proc. Goal: under 1 % of one core. The picture's speed sets the
# animation timer, which keeps ticking through the wait (every 81 - speed
# ms, at least 10); the default 1 leaves only that 80 ms tick and the seconds timer.
# With the show "nowait" it measures instead a show in which no block waits
# (a sound without hold and an applet that ends at once): after one pass
# the player must rest until input rather than loop.
#   bench/measure_idle.sh [NATIVE_BUILD_DIR [SPEED [picture|nowait]]]
#                                             (default build/release, 1, picture)
# Prints the CPU share and the wake-ups per second; exit code 1 above 1 %.
set -euo pipefail
build="${1:-build/release}"
speed="${2:-1}"
show="${3:-picture}"
player="$build/src/kvasaver"
kvamake="$build/src/tools/kvamake/kvamake"
for f in "$player" "$kvamake"; do
  [ -x "$f" ] || { echo "measure_idle: $f is missing (build the native tree first)"; exit 2; }
done
work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# A 64x64 grey 24-bit BMP: file header, info header, bottom-up rows.
{
  printf 'BM\x36\x30\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00'
  printf '\x28\x00\x00\x00\x40\x00\x00\x00\x40\x00\x00\x00\x01\x00\x18\x00'
  printf '\x00\x00\x00\x00\x00\x30\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00'
  printf '\x00\x00\x00\x00\x00\x00\x00\x00'
  head -c 12288 /dev/zero | tr '\0' '\200'
} >"$work/grey.bmp"
# A tenth of a second of 8-bit mono silence at 8 kHz.
{
  printf 'RIFF\x44\x03\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00'
  printf '\x40\x1f\x00\x00\x40\x1f\x00\x00\x01\x00\x08\x00data\x20\x03\x00\x00'
  head -c 800 /dev/zero | tr '\0' '\200'
} >"$work/quiet.wav"
printf 'end()\n' >"$work/nothing.kva"
if [ "$show" = nowait ]; then
  cat >"$work/show.toml" <<TOML
title = "Never waits"
description = "A sound without hold and an applet that ends at once."

[[block]]
kind = "sound"
file = "quiet.wav"

[[block]]
kind = "applet"
script = "nothing.kva"
TOML
else
cat >"$work/show.toml" <<TOML
title = "Idle"
description = "One picture that waits."
background = "#000000"

[[block]]
kind = "picture"
file = "grey.bmp"
appear = "None"
disappear = "None"
speed = $speed
wait = 5
duration = 1
TOML
fi
"$kvamake" build -q --player "$player" -o "$work/idle" "$work/show.toml" >/dev/null

# CPU nanoseconds of every thread of a process, and its context switches.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { s += $2 } END { print s + 0 }'
}

KVA_DISPLAY=headless KVA_AUDIO=headless KVA_SCREEN=640x480 "$work/idle" /s &
pid=$!
sleep 1
cpu0="$(cpu_ns "$pid")" sw0="$(switches "$pid")" t0="$(date +%s%N)"
sleep 4
cpu1="$(cpu_ns "$pid")" sw1="$(switches "$pid")" t1="$(date +%s%N)"
kill -0 "$pid" 2>/dev/null || { echo "measure_idle: the player ended early"; exit 2; }
awk -v show="$show" -v c=$((cpu1 - cpu0)) -v w=$((sw1 - sw0)) -v t=$((t1 - t0)) 'BEGIN {
  share = 100 * c / t
  printf "idle (%s): %.3f %% of one core over %.1f s (%.2f ms CPU), %.1f wake-ups per second\n", show, share, t / 1e9, c / 1e6, w * 1e9 / t
  exit share < 1 ? 0 : 1
}'
