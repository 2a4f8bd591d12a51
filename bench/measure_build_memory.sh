#!/usr/bin/env bash
# The peak resident memory (and wall time) of `kvamake build FOLDER` over
# folders of 10, 100 and 1 000 different generated 4032x3024 JPEGs (see
# make_photos.sh): the curve that shows whether a build's memory grows with
# its photos. Goal: at most 600 MB at every count.
#   bench/measure_build_memory.sh [COUNT…]          (default: 10 100 1000)
# KVA_BENCH_SCREEN: the screen the photos are fitted to (default 1024x576,
# so that 1 000 of them fit in a saver: fitted to 1920x1080, about 330 reach
# the 2 GiB a saver can hold);
# KVA_KVAMAKE: the kvamake to measure (default: the build tree's, KVA_BUILD,
# default build/release); KVA_BENCH_CORES: the cores it runs on (default
# 0-3); KVA_BENCH_PHOTOS_DIR: where the photos are made and kept between
# runs (default: a temporary folder, removed). Needs GNU time, libvips-tools
# and ffmpeg. Exit code 1 when a count passes the goal.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVA_BUILD:-$root/build/release}"
kvamake="${KVA_KVAMAKE:-$build/src/tools/kvamake/kvamake}"
player="$build/src/kvasaver"
cores="${KVA_BENCH_CORES:-0-3}"
screen="${KVA_BENCH_SCREEN:-1024x576}"
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(10 100 1000)
work="$(mktemp -d)"
photos="${KVA_BENCH_PHOTOS_DIR:-$work/photos}"
trap 'rm -rf "$work"' EXIT
most=0
for n in "${counts[@]}"; do [ "$n" -gt "$most" ] && most=$n; done
"$root/bench/make_photos.sh" "$photos/all" "$most"

echo "kvamake build FOLDER, ${screen} screen, cores $cores"
printf '%8s %14s %10s %12s\n' photos "peak RSS (MB)" "wall (s)" "saver (MB)"
over=0
for n in "${counts[@]}"; do
  folder="$work/photos-$n"
  mkdir -p "$folder"
  for i in $(seq 1 "$n"); do ln -f "$photos/all/img$(printf %04d "$i").jpg" "$folder/"; done
  /usr/bin/time -v -o "$work/time.txt" taskset -c "$cores" "$kvamake" build "$folder" -o "$work/show.kvasaver" \
    --player "$player" --screen "$screen" --music none -q
  kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' "$work/time.txt")
  mb=$((kib / 1024))
  printf '%8s %14s %10s %12s\n' "$n" "$mb" "$wall" "$(($(stat -c %s "$work/show.kvasaver") / 1000000))"
  [ "$mb" -le 600 ] || over=1
  rm -rf "$folder" "$work/show.kvasaver"
done
exit "$over"
