#!/usr/bin/env bash
# kvamake build of a folder of N generated 4032x3024 JPEGs for a 1920x1080
# screen, beside `vips thumbnail` of the same files to the same size, both on
# the same 4 cores, in one run:
#   bench/compare_vips_thumbnail.sh [N]      (or KVA_BENCH_PHOTOS=N; default 100)
# Needs a built tree (KVA_BUILD, default build/release) and libvips-tools.
# Prints both wall times and their ratio (the aim: at most 1.5), and the same
# build with the pictures stored uncompressed, to show what zlib costs.
set -euo pipefail
n="${1:-${KVA_BENCH_PHOTOS:-100}}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVA_BUILD:-$root/build/release}"
kvamake="$build/src/tools/kvamake/kvamake"
player="$build/src/kvasaver"
cores="${KVA_BENCH_CORES:-0-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/photos" "$work/thumbs"

# One photo-like picture: smooth colour fields (Perlin noise at three scales)
# with fine grain, saved as a quality-90 JPEG; the folder holds N copies.
w=4032 h=3024
for c in 1 2 3; do
  vips perlin "$work/p$c.v" $w $h --cell-size $((150 * c + 100)) --seed $c
  vips linear "$work/p$c.v" "$work/c$c.v" 110 128 --uchar
done
vips bandjoin "$work/c1.v $work/c2.v $work/c3.v" "$work/rgb.v"
vips gaussnoise "$work/g.v" $w $h --sigma 6 --mean 0
vips add "$work/rgb.v" "$work/g.v" "$work/noisy.v"
vips cast "$work/noisy.v" "$work/photo.jpg[Q=90]" uchar
rm -f "$work"/*.v
for i in $(seq -w 1 "$n"); do cp "$work/photo.jpg" "$work/photos/img$i.jpg"; done

seconds() { local s; s=$(date +%s%N); "$@" > /dev/null; echo "scale=3; ($(date +%s%N) - $s) / 1000000000" | bc; }

ours=$(seconds taskset -c "$cores" "$kvamake" build "$work/photos" -o "$work/show.kvasaver" \
  --player "$player" --screen 1920x1080 --music none -q)
"$kvamake" new "$work/photos" -o "$work/plain.toml" --screen 1920x1080 --music none -q
sed 's/^wait = 5$/wait = 5\ncompress = false/' "$work/plain.toml" > "$work/uncompressed.toml"
plain=$(seconds taskset -c "$cores" "$kvamake" build "$work/uncompressed.toml" -o "$work/plain.kvasaver" \
  --player "$player" -q)
theirs=$(seconds sh -c "cd '$work/photos' && ls *.jpg | VIPS_CONCURRENCY=1 taskset -c '$cores' \
  xargs -P 4 -I{} vips thumbnail {} '$work/thumbs/{}.v' 1920 --height 1080")
echo "photos: $n of ${w}x${h}, cores $cores"
echo "kvamake build FOLDER:  ${ours} s"
echo "vips thumbnail:        ${theirs} s"
echo "ratio:                 $(echo "scale=2; $ours / $theirs" | bc)"
echo "uncompressed pictures: ${plain} s (ratio $(echo "scale=2; $plain / $theirs" | bc))"
