#!/usr/bin/env bash
# Measures what a MIDI tune costs the player in memory: the peak resident
# size (VmHWM) of a saver playing a tune, headless for SECONDS (default 4),
# against the same saver with a text instead. Goal: at most 40 MB more;
# exit code 1 when it is missed.
#   bench/measure_tune_memory.sh [NATIVE_BUILD_DIR [SECONDS]]   (default build/release, 4)
set -euo pipefail
build="$(realpath "${1:-build/release}")"
seconds="${2:-4}"
kvamake="$build/src/tools/kvamake/kvamake"
[ -x "$kvamake" ] || { echo "measure_tune_memory: $kvamake is missing (build the native tree first)"; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# One note of 40 quarters (20 s at the default tempo).
printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk\x00\x00\x00\x0d\x00\x90\x3c\x40\x9e\x00\x80\x3c\x00\x00\xff\x2f\x00' \
  >"$work/tune.mid"
printf 'title = "Tune"\n[[block]]\nkind = "sound"\nfile = "tune.mid"\nhold = true\n' >"$work/tune.toml"
printf 'title = "Text"\n[[block]]\nkind = "text"\ntext = "Hi"\nduration = 0\n' >"$work/text.toml"
peak() {
  "$kvamake" build -q "$work/$1.toml" -o "$work/$1"
  KVA_DISPLAY=headless KVA_AUDIO=headless "$work/$1" /s &
  local pid=$!
  sleep "$seconds"
  awk '/^VmHWM/ { print $2 }' "/proc/$pid/status"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
tune=$(peak tune)
text=$(peak text)
more=$(( (tune - text) / 1024 ))
echo "measure_tune_memory: peak resident $((tune / 1024)) MB with a tune, $((text / 1024)) MB without: ${more} MB more (goal: at most 40)"
[ "$more" -le 40 ]
