#!/usr/bin/env bash
# Makes N different photo-like JPEGs, DIR/img0001.jpg …, of WxH (default
# 4032x3024, a phone's 12 megapixels, about 3 MB each at quality 4 of
# FFmpeg's scale): crops of a large field of smooth colour (Perlin noise at
# three scales, made with libvips) that wander over it, each turned to its
# own hue, with grain of its own. Photos already in DIR are kept.
#   bench/make_photos.sh DIR N [WxH]
set -euo pipefail
dir="$1" n="$2" size="${3:-4032x3024}"
w="${size%x*}" h="${size#*x}"
mkdir -p "$dir"
[ -e "$dir/img$(printf %04d "$n").jpg" ] && exit 0
field="$(mktemp -d)"
trap 'rm -rf "$field"' EXIT
fw=$((w * 3 / 2)) fh=$((h * 3 / 2))
for c in 1 2 3; do
  vips perlin "$field/p$c.v" "$fw" "$fh" --cell-size $((150 * c + 100)) --seed "$c"
  vips linear "$field/p$c.v" "$field/c$c.v" 110 128 --uchar
done
vips bandjoin "$field/c1.v $field/c2.v $field/c3.v" "$field/field.ppm"
ffmpeg -hide_banner -loglevel error -y -loop 1 -i "$field/field.ppm" -vf \
  "crop=$w:$h:x='mod(n*397\,iw-$w)':y='mod(n*211\,ih-$h)',hue=h=n*17:s=1.2,format=yuvj420p,noise=alls=16:allf=t" \
  -frames:v "$n" -q:v 4 "$dir/img%04d.jpg"
