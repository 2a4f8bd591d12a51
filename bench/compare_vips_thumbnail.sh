#!/usr/bin/env bash
# kvamake build of a folder of N different generated 4032x3024 JPEGs (see
# make_photos.sh) for a 1920x1080 screen, beside `vips thumbnail` of the
# same files to the same size, both on the same 4 cores, in one run:
#   bench/compare_vips_thumbnail.sh [N]      (or KVA_BENCH_PHOTOS=N; default 200)
# Needs a built tree (KVA_BUILD, default build/release; KVA_KVAMAKE: another
# kvamake to time), libvips-tools and
# ffmpeg; KVA_BENCH_CORES (default 0-3) and KVA_BENCH_PHOTOS_DIR (photos
# kept between runs) as in measure_build_memory.sh. Prints the wall times
# and their ratios for the folder's show as `kvamake build FOLDER` makes it
# (`compression = "fast"`; the aim: at most 1.2), with its pictures still
# (`motion = "none"`: stored at the size vips makes, not with the margin a
# moving picture is stored with), with the best compression, and with the
# pictures stored uncompressed, to show what zlib costs.
set -euo pipefail
n="${1:-${KVA_BENCH_PHOTOS:-200}}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVA_BUILD:-$root/build/release}"
kvamake="${KVA_KVAMAKE:-$build/src/tools/kvamake/kvamake}"
player="$build/src/kvasaver"
cores="${KVA_BENCH_CORES:-0-3}"
work="$(mktemp -d)"
photos="${KVA_BENCH_PHOTOS_DIR:-$work/photos}"
trap 'rm -rf "$work"' EXIT
"$root/bench/make_photos.sh" "$photos/all" "$n"
mkdir -p "$work/photos-$n" "$work/thumbs"
for i in $(seq 1 "$n"); do ln -f "$photos/all/img$(printf %04d "$i").jpg" "$work/photos-$n/"; done

seconds() { local s; s=$(date +%s%N); "$@" > /dev/null; echo "scale=3; ($(date +%s%N) - $s) / 1000000000" | bc; }
build() { taskset -c "$cores" "$kvamake" build "$1" -o "$work/show.kvasaver" --player "$player" -q; rm -f "$work/show.kvasaver"; }

"$kvamake" new "$work/photos-$n" -o "$work/fast.toml" --screen 1920x1080 --music none -q
sed 's/^compression = "fast"$/compression = "best"/' "$work/fast.toml" > "$work/best.toml"
sed 's/^motion = "auto"$/motion = "none"/' "$work/fast.toml" > "$work/still.toml"
sed 's/^wait = 5$/wait = 5\ncompress = false/' "$work/fast.toml" > "$work/uncompressed.toml"
theirs=$(seconds sh -c "cd '$work/photos-$n' && ls *.jpg | VIPS_CONCURRENCY=1 taskset -c '$cores' \
  xargs -P 4 -I{} vips thumbnail {} '$work/thumbs/{}.v' 1920 --height 1080")
fast=$(seconds build "$work/photos-$n")
still=$(seconds build "$work/still.toml")
best=$(seconds build "$work/best.toml")
plain=$(seconds build "$work/uncompressed.toml")
ratio() { echo "scale=2; $1 / $theirs" | bc; }
echo "photos: $n different ones of 4032x3024, cores $cores"
echo "vips thumbnail:               ${theirs} s"
echo "kvamake build, fast:          ${fast} s (ratio $(ratio "$fast"))"
echo "kvamake build, fast, still:   ${still} s (ratio $(ratio "$still"))"
echo "kvamake build, best:          ${best} s (ratio $(ratio "$best"))"
echo "kvamake build, uncompressed:  ${plain} s (ratio $(ratio "$plain"))"
