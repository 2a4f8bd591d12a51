#!/usr/bin/env bash
# Measures what a photo show costs as a hack on the root window: four
# generated 4000x3000 photographs made into a show as `kvamake build FOLDER`
# makes it (crossfades and slow motion, 5 s each), played with --root on a
# 1920x1080 Xvfb for SECONDS (default 60) after a 2 s start. Prints the CPU
# share of one core taken by the player (all its threads, from /proc) and
# by the X server, and the peak share over 1 s windows. Goal: the player at
# most 5 % averaged over the show; exit code 1 when it is missed.
#   bench/measure_photos.sh [NATIVE_BUILD_DIR [SECONDS]]   (default build/release, 60)
# With PERF=1 the player runs under `perf record` (the report goes to stdout).
set -euo pipefail
build="$(realpath "${1:-build/release}")"
seconds="${2:-60}"
if [ "${INSIDE_XVFB:-}" != 1 ]; then
  export INSIDE_XVFB=1
  exec "$(dirname "$0")/../scripts/with-x" -s "-screen 0 1920x1080x24" "$0" "$build" "$seconds"
fi
kvamake="$build/src/tools/kvamake/kvamake"
for f in "$kvamake" "$build/src/kvasaver"; do
  [ -e "$f" ] || { echo "measure_photos: $f is missing (build the native tree first)"; exit 2; }
done
command -v ffmpeg >/dev/null || { echo "measure_photos: ffmpeg is not installed"; exit 2; }
work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

mkdir "$work/photos"
i=0
for source in testsrc2=s=4000x3000 smptehdbars=s=4000x3000 mandelbrot=s=4000x3000 cellauto=rule=110:s=4000x3000; do
  i=$((i + 1))
  ffmpeg -v error -y -f lavfi -i "$source" -frames:v 1 "$work/photos/photo$i.jpg"
  touch -d "2024-01-0$i 12:00" "$work/photos/photo$i.jpg"
done
"$kvamake" build -q --player "$build/src/kvasaver" --music none -o "$work/photos.kvasaver" "$work/photos" >/dev/null

cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
# Our own X server: the Xvfb that scripts/with-x, one of our ancestors, started.
server=""
a=$$
while [ -z "$server" ] && [ "$a" -gt 1 ]; do
  server="$(pgrep -P "$a" -x Xvfb || true)"
  a="$(ps -o ppid= -p "$a" | tr -d ' ')"
done

if [ "${PERF:-}" = 1 ]; then
  perf record -q -g -o "$work/perf.data" -- "$work/photos.kvasaver" --root --mute &
  pid=$!
  sleep "$((seconds + 2))"
  kill -INT "$pid"; wait "$pid" 2>/dev/null || true; pid=""
  perf report -i "$work/perf.data" --no-children --percent-limit 1 --stdio 2>/dev/null | grep -v '^$' | head -120
  exit 0
fi

"$work/photos.kvasaver" --root --mute &
pid=$!
sleep 2
c0="$(cpu_ns "$pid")" x0="$(cpu_ns "$server")" t0="$(date +%s%N)"
peak=0
last="$c0" lastT="$t0"
for _ in $(seq "$seconds"); do
  sleep 1
  c="$(cpu_ns "$pid")" t="$(date +%s%N)"
  share=$(( (c - last) * 1000 / (t - lastT) ))  # tenths of a percent
  [ "$share" -gt "$peak" ] && peak=$share
  last=$c lastT=$t
done
c1="$(cpu_ns "$pid")" x1="$(cpu_ns "$server")" t1="$(date +%s%N)"
kill -0 "$pid" 2>/dev/null || { echo "measure_photos: the show ended early"; exit 2; }
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
awk -v c=$((c1 - c0)) -v x=$((x1 - x0)) -v t=$((t1 - t0)) -v p="$peak" 'BEGIN {
  share = 100 * c / t
  printf "a four-photo show on the 1920x1080 root window: the player %.2f %% of one core over %.1f s (peak %.1f %% in 1 s), the X server %.2f %% (goal: the player at most 5 %%)\n", share, t / 1e9, p / 10, 100 * x / t
  exit share <= 5 ? 0 : 1
}'
