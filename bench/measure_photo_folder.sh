#!/usr/bin/env bash
# A folder of 100 photographs as a new user brings them (4032x3024 JPEG at
# quality 92, ~phone photos), made here: windows of the benchmarks'
# photograph-like scene (bench_imaging_jpeg --photo), each shifted, some
# mirrored, with a colour cast and fine noise of its own (libvips' command
# line). Then the saver that `kvamake build FOLDER` makes of it with
# photographs stored as JPEG (today's default) beside the same show stored
# as DIBs (`store = "dib"` in every block: the saver of the classic
# storage), the time of each build, and the player's first picture and peak
# memory on the JPEG saver (the load benchmark's --play reading, headless
# 1920x1080; the player plays the show through in real time, about 9 s a
# photograph). MINUTES of music (default 10; 0 for none) go in the folder as
# an MP3 at 192 kbit/s, made here by ffmpeg (chords of sines that change
# every few seconds over pink noise), stored compressed by default and as
# PCM in the classic-storage saver.
#   bench/measure_photo_folder.sh [BUILD_DIR] [PHOTOS] [MINUTES]
set -euo pipefail
build="$(realpath "${1:-build/release}")"
count="${2:-100}"
minutes="${3:-10}"
kvamake="$build/src/tools/kvamake/kvamake"
maker="$build/bench/bench_imaging_jpeg"
load="$build/bench/bench_showfile_load"
for tool in "$kvamake" "$maker" "$load"; do
  [ -x "$tool" ] || { echo "measure_photo_folder: $tool is not built"; exit 2; }
done
command -v vips >/dev/null || { echo "measure_photo_folder: vips (libvips-tools) is not installed"; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/photos"

"$maker" --photo "$work/scene.ppm" 4608 3456
make_photo() {  # N
  local n=$1 t="$work/t$1"
  mkdir "$t"
  vips crop "$work/scene.ppm" "$t/c.v" $(( (n * 37) % 576 )) $(( (n * 53) % 432 )) 4032 3024
  if [ $((n % 2)) -eq 1 ]; then vips flip "$t/c.v" "$t/f.v" horizontal; else mv "$t/c.v" "$t/f.v"; fi
  vips linear "$t/f.v" "$t/l.v" "0.$((85 + n % 15)) 0.9$((n % 10)) 0.$((80 + n % 20))" "$((n % 11)) $((n % 7)) $((n % 13))"
  vips gaussnoise "$t/n.v" 4032 3024 --sigma 2.5 --mean 0
  vips add "$t/l.v" "$t/n.v" "$t/s.v"
  vips cast "$t/s.v" "$t/u.v" uchar
  vips jpegsave "$t/u.v" "$work/photos/photo-$(printf %03d "$n").jpg" --Q 92
  rm -rf "$t"
}
export -f make_photo
export work
seq 1 "$count" | xargs -P 4 -I{} bash -c 'make_photo {}'
echo "photos: $count, $(du -sm "$work/photos" | cut -f1) MB of JPEG"
if [ "$minutes" -gt 0 ]; then
  seconds=$((minutes * 60))
  ffmpeg -loglevel error -f lavfi \
    -i "aevalsrc=0.25*sin(2*PI*(220+55*floor(mod(t/3\,8)))*t)+0.1*sin(2*PI*55*t)|0.25*sin(2*PI*(330+55*floor(mod(t/2\,6)))*t):s=44100:d=$seconds" \
    -f lavfi -i "anoisesrc=d=$seconds:c=pink:a=0.05:r=44100" -filter_complex "amix=inputs=2" -ac 2 \
    -c:a libmp3lame -b:a 192k "$work/photos/music.mp3"
  echo "music: $minutes minutes, $(du -sm "$work/photos/music.mp3" | cut -f1) MB of MP3"
fi

"$kvamake" new -q "$work/photos" -o "$work/jpeg.toml"
sed -e 's/^kind = "picture"$/kind = "picture"\nstore = "dib"/' -e 's/^kind = "sound"$/kind = "sound"\nstore = "pcm"/' \
  "$work/jpeg.toml" >"$work/dib.toml"

timed() {  # OUT ARGS...: runs kvamake build, prints seconds
  local out=$1 start end
  shift
  start=$(date +%s.%N)
  "$kvamake" build -q --target linux "$@" -o "$out" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
t_folder=$(timed "$work/folder.kvasaver" "$work/photos")
t_jpeg=$(timed "$work/jpeg.kvasaver" "$work/jpeg.toml")
t_dib=$(timed "$work/dib.kvasaver" "$work/dib.toml")
size() { echo "scale=1; $(stat -c %s "$1") / 1048576" | bc; }
echo "kvamake build FOLDER:           $(size "$work/folder.kvasaver") MiB in ${t_folder} s (photographs as JPEG)"
echo "its manifest, store = \"dib\" (and \"pcm\"): $(size "$work/dib.kvasaver") MiB in ${t_dib} s (the storage of before)"
echo "its manifest as made:           $(size "$work/jpeg.kvasaver") MiB in ${t_jpeg} s"
"$kvamake" info --json "$work/folder.kvasaver" | grep -o '"storage": "[a-z]*"' | sort | uniq -c
read -r first peak blocks < <(KVA_DISPLAY=headless KVA_SCREEN=1920x1080 python3 -c '
import os, sys, time
t = time.monotonic_ns()
os.execv(sys.argv[1], [sys.argv[1], "--play", sys.argv[2], str(t), "0"])' "$load" "$work/folder.kvasaver")
echo "player (headless 1920x1080): first picture ${first} ms from process start, peak ${peak} MiB, ${blocks} blocks"
