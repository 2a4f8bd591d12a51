#!/usr/bin/env bash
# The Linux player drawing into windows of other programs, under Xvfb: a
# window that grows once the picture is up shows that picture again at its
# new size (not the bare background until the next block), exactly as
# 'kvamake render' draws it, doubled; and on a 16-bit (5-6-5) server the
# root window shows the rendered frame to the 16-bit colours.
#   tests/linux/display_test.sh KVASAVER KVAMAKE XTOOL DEMO_MEDIA_DIR
# Exit code 77 (skipped) without Xvfb or vips.
set -euo pipefail
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

if [ "${1:-}" != "--inside" ] && [ "${1:-}" != "--inside16" ]; then
  for tool in Xvfb vips; do
    command -v "$tool" >/dev/null || { echo "display_test: $tool is not installed; skipped"; exit 77; }
  done
  with_x="$(dirname "$0")/../../scripts/with-x"
  "$with_x" -s "-screen 0 640x480x24" "$0" --inside "$@"
  exec "$with_x" -s "-screen 0 320x240x16" "$0" --inside16 "$@"
fi
mode="$1"
shift
player="$(realpath "$1")" kvamake="$(realpath "$2")" xtool="$(realpath "$3")" media="$(realpath "$4")"
unset XDG_RUNTIME_DIR
work="$(mktemp -d)"
helpers=()
trap 'for p in "${helpers[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
fail() { echo "display_test: $*" >&2; exit 1; }

. "$(dirname "$0")/show.sh"
saver="$work/saver"
build_saver "$work" saver
"$kvamake" render "$saver" --at 3 --size 320x240 -o "$work/render" >/dev/null
frame="$work/render/frame-3000.png"

# Whether the screen (its top-left WxH) is `want` after at most 5 s.
shows() {
  local want=$1 size=$2
  for _ in $(seq 25); do
    "$xtool" snap "$work/screen.png"
    vips crop "$work/screen.png" "$work/shown.png" 0 0 "${size%x*}" "${size#*x}"
    "$xtool" same "$work/shown.png" "$want" >"$work/same" && return 0
    sleep 0.2
  done
  cat "$work/same" >&2
  return 1
}

if [ "$mode" = "--inside16" ]; then
  "$xtool" reduce "$frame" "$work/want.png" 5-6-5
  TMPDIR="$work" "$saver" --root --mute 2>"$work/err" &
  helpers+=($!)
  shows "$work/want.png" 320x240 || fail "on a 16-bit server the root window is not the rendered frame: $(cat "$work/err")"
  echo "display_test: a 16-bit server shows the rendered frame"
  exit 0
fi

mkfifo "$work/hold"
"$xtool" window 320x240 <"$work/hold" >"$work/window-id" &
helpers+=($!)
exec 4>"$work/hold"
for _ in $(seq 50); do [ -s "$work/window-id" ] && break; sleep 0.1; done
wid="$(cat "$work/window-id")"
TMPDIR="$work" "$saver" -window-id "$wid" --mute 2>"$work/err" &
helpers+=($!)
sleep 3
shows "$frame" 320x240 || fail "the window does not show the rendered frame: $(cat "$work/err")"
"$xtool" resize "$wid" 640x480
vips resize "$frame" "$work/doubled.png" 2 --kernel nearest
shows "$work/doubled.png" 640x480 || fail "after growing to 640x480 the window does not show the frame doubled"
echo "display_test: a window grown to 640x480 shows the picture again, doubled"
