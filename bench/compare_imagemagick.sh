#!/usr/bin/env bash
# Times ImageMagick's Floyd–Steinberg remap of a 1920×1080 24-bit picture to
# the 3-3-2 default palette, to set beside bench_imaging's DitherDib figure:
#   bench/compare_imagemagick.sh [RUNS]
# Needs ImageMagick (Debian: imagemagick); prints nanoseconds per pixel, the
# program's start-up and file reading (a plain read of the same file) taken off.
set -euo pipefail
runs="${1:-5}"
convert_bin="$(command -v convert-im6.q16 || command -v convert)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
w=1920 h=1080
# A smooth, colourful picture (every pixel distinct enough to exercise diffusion).
"$convert_bin" -size ${w}x${h} gradient:red-blue \( -size ${w}x${h} gradient:yellow-black -rotate 90 \
  -resize ${w}x${h}\! \) -compose multiply -composite -depth 8 "$work/big.ppm"
# The default palette: red and green in 8 levels, blue in 4.
{
  printf 'P3\n256 1\n255\n'
  for r in 0 36 72 108 144 180 216 255; do
    for g in 0 36 72 108 144 180 216 255; do
      for b in 0 85 170 255; do printf '%d %d %d\n' "$r" "$g" "$b"; done
    done
  done
} > "$work/pal.ppm"
best() { sort -n | head -1; }
remap=$(for _ in $(seq "$runs"); do
  s=$(date +%s%N); "$convert_bin" "$work/big.ppm" -dither FloydSteinberg -remap "$work/pal.ppm" null:
  echo $(( $(date +%s%N) - s )); done | best)
base=$(for _ in $(seq "$runs"); do
  s=$(date +%s%N); "$convert_bin" "$work/big.ppm" null:; echo $(( $(date +%s%N) - s )); done | best)
echo "ImageMagick Floyd-Steinberg remap: $(( (remap - base) / (w * h) )) ns per pixel (best of $runs)"
