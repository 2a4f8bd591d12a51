#!/usr/bin/env bash
# Measures compressed music: a generated piece of music (chords of a few
# harmonics, a bass line and noise hi-hats in bars that vary, made here by
# Python's standard library) of MINUTES minutes is built into a saver twice,
# stored compressed (store = "vorbis", what an MP3 or FLAC source gets) and
# as PCM (store = "pcm", what every sound got before), and the two sizes and
# build times are printed. Then the compressed saver (a picture that waits
# while the song plays) runs headless on the real clock, and the CPU time of
# all its threads between 1 s and 11 s after the start is read from /proc,
# as bench/measure_idle.sh reads it; the same for the PCM saver, for
# comparison. Goal: playing compressed music costs at most 2 % of one core.
#   bench/measure_music.sh [NATIVE_BUILD_DIR [MINUTES]]   (default build/release, 10)
# Exit code 1 when the compressed song costs more than 2 %.
set -euo pipefail
build="${1:-build/release}"
minutes="${2:-10}"
player="$build/src/kvasaver"
kvamake="$build/src/tools/kvamake/kvamake"
for f in "$player" "$kvamake"; do
  [ -x "$f" ] || { echo "measure_music: $f is missing (build the native tree first)"; exit 2; }
done
work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

python3 - "$work/song.wav" "$minutes" <<'PY'
import array, math, random, sys, wave
rate, bar = 44100, 2 * 44100
rng = random.Random(7)
def make_bar(root):
    out = array.array('h', bytes(4 * bar))
    chord = [root, root * 5 / 4, root * 3 / 2]
    for i in range(bar):
        t = i / rate
        beat = (i % (bar // 4)) / rate
        v = sum(math.sin(2 * math.pi * f * k * t) / k for f in chord for k in (1, 2, 3)) * 0.05
        v += 0.25 * math.sin(2 * math.pi * root / 2 * t) * math.exp(-3 * beat)
        hat = (rng.random() * 2 - 1) * 0.15 * math.exp(-40 * ((i % (bar // 8)) / rate))
        out[2 * i] = int(32767 * max(-1, min(1, v + hat)))
        out[2 * i + 1] = int(32767 * max(-1, min(1, v - hat)))
    return out
bars = [make_bar(r) for r in (220, 247, 262, 294, 330, 349, 196, 175)]
w = wave.open(sys.argv[1], 'wb')
w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
for n in range(int(float(sys.argv[2]) * 60 * rate / bar)):
    w.writeframes(bars[rng.randrange(len(bars))].tobytes())
w.close()
PY
# A 64x64 grey 24-bit BMP that waits while the song plays.
{
  printf 'BM\x36\x30\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00'
  printf '\x28\x00\x00\x00\x40\x00\x00\x00\x40\x00\x00\x00\x01\x00\x18\x00'
  printf '\x00\x00\x00\x00\x00\x30\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00'
  printf '\x00\x00\x00\x00\x00\x00\x00\x00'
  head -c 12288 /dev/zero | tr '\0' '\200'
} >"$work/grey.bmp"

cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Builds the saver of the song stored as $1; prints its size and build time.
build_saver() {
  cat >"$work/$1.toml" <<TOML
title = "Music"

[[block]]
kind = "sound"
file = "song.wav"
store = "$1"

[[block]]
kind = "picture"
file = "grey.bmp"
appear = "None"
disappear = "None"
wait = 600
TOML
  local t0 t1
  t0="$(now_ms)"
  "$kvamake" build -q --player "$player" -o "$work/$1" "$work/$1.toml" >/dev/null
  t1="$(now_ms)"
  printf '%s: saver %.1f MB (built in %.1f s)\n' "$1" "$(stat -c %s "$work/$1" | awk '{ print $1 / 1e6 }')" \
    "$(awk -v d=$((t1 - t0)) 'BEGIN { print d / 1000 }')"
}

# Plays the saver $1 and prints its CPU share between 1 s and 11 s.
play_share() {
  KVA_DISPLAY=headless KVA_AUDIO=headless KVA_SCREEN=640x480 "$work/$1" /s &
  pid=$!
  sleep 1
  local c0 t0 c1 t1
  c0="$(cpu_ns "$pid")" t0="$(date +%s%N)"
  sleep 10
  c1="$(cpu_ns "$pid")" t1="$(date +%s%N)"
  kill -0 "$pid" 2>/dev/null || { echo "measure_music: the player ended early"; exit 2; }
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
  awk -v c=$((c1 - c0)) -v t=$((t1 - t0)) 'BEGIN { printf "%.3f\n", 100 * c / t }'
}

echo "a generated song of $minutes minutes, 44100 Hz stereo:"
build_saver vorbis
build_saver pcm
vorbis="$(play_share vorbis)"
pcm="$(play_share pcm)"
echo "playing: vorbis $vorbis % of one core, pcm $pcm % (the same picture waiting, 1 s to 11 s)"
awk -v s="$vorbis" 'BEGIN { exit s <= 2 ? 0 : 1 }'
