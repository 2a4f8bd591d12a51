#!/usr/bin/env bash
# Every example applet of examples/applets runs to its end under kvamake check,
# and as the one block of a saver draws a frame that is not blank two seconds
# in; the example show of all of them builds.
#   tests/examples/applets_test.sh KVAMAKE
set -euo pipefail
kvamake="$(realpath "${1:?usage: applets_test.sh KVAMAKE}")"
here="$(cd "$(dirname "$0")/../../examples/applets" && pwd)"
media="$here/../demo/media"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "applets_test: $*" >&2; exit 1; }
command -v convert >/dev/null || { echo "applets_test: ImageMagick is not installed; skipped"; exit 77; }

# The objects each applet needs: script|pictures|sounds (N=FILE, in media/).
cases=(
  "clock.kva||"
  "analog.kva||"
  "starfield.kva||"
  "logo.kva|1=logo.png|"
  "ticker.kva||"
  "ripples.kva||1=chime.wav"
)

declare -A listed
for row in "${cases[@]}"; do
  IFS='|' read -r script picture sound <<<"$row"
  listed[$script]=1
  args=()
  toml="[[block]]
kind = \"applet\"
script = \"$here/$script\""
  if [ -n "$picture" ]; then
    args+=(--pictures "${picture%%=*}=$media/${picture#*=}")
    toml+="
pictures = { ${picture%%=*} = \"$media/${picture#*=}\" }"
  fi
  if [ -n "$sound" ]; then
    args+=(--sounds "${sound%%=*}=$media/${sound#*=}")
    toml+="
sounds = { ${sound%%=*} = \"$media/${sound#*=}\" }"
  fi
  result="$("$kvamake" check "$here/$script" --run 120 "${args[@]}")"
  [ "$result" = "end" ] || fail "$script: check says '$result', not end"
  printf 'title = "%s"\n\n%s\n' "$script" "$toml" >"$work/one.toml"
  "$kvamake" build --quiet "$work/one.toml" -o "$work/one.kvasaver"
  "$kvamake" render "$work/one.kvasaver" --at 2 -o "$work/frames" >/dev/null
  colours="$(convert "$work/frames/frame-2000.png" -format %k info:)"
  [ "$colours" -ge 3 ] || fail "$script: the frame 2 s in has $colours colours: nothing drawn"
  echo "$script: end; a frame of $colours colours"
done
for script in "$here"/*.kva; do
  [ -n "${listed[$(basename "$script")]:-}" ] || fail "$(basename "$script") has no row in this test"
done
"$kvamake" build --quiet "$here/show.toml" -o "$work/show.kvasaver"
"$kvamake" info --json "$work/show.kvasaver" | grep -q '"loads": true' || fail "the example show does not load"
