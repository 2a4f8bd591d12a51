#!/usr/bin/env bash
# `kvasaver --fullscreen` as a Wayland client, as on a desktop without
# xscreensaver: weston (its X11 backend, in a virtual X server, so that a
# seat with a keyboard and a pointer exists and input can be injected with
# xdotool) is the compositor, and the player gets WAYLAND_DISPLAY and no
# DISPLAY. It draws (weston's own screenshot shows the show), stays while
# nothing happens, and ends on a key press and on a pointer move.
#   tests/linux/wayland_test.sh KVASAVER KVAMAKE XTOOL MEDIA_DIR
# Exit code 77 (skipped) without weston, Xvfb, xdotool or ImageMagick.
# (Weston's headless backend has no seat at all, and SDL 2.26 does not start
# its Wayland driver on a compositor without one.)
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
  for tool in weston weston-screenshooter Xvfb xdotool convert; do
    command -v "$tool" >/dev/null || { echo "wayland_test: $tool is not installed; skipped"; exit 77; }
  done
  exec "$(dirname "$0")/../../scripts/with-x" "$0" --inside "$@"
fi
saver="$2" kvamake="$3"
fail() { echo "wayland_test: $*" >&2; [ -f "$work/weston.log" ] && tail -5 "$work/weston.log" >&2; exit 1; }

work="$(mktemp -d)"
compositor=""
player=""
cleanup() {
  [ -n "$player" ] && kill "$player" 2>/dev/null || true
  [ -n "$compositor" ] && kill "$compositor" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/show.toml" <<'TOML'
title = "Wayland"
background = "#203040"

[[block]]
kind = "text"
text = "Wayland"
colour = "#FFFF00"
size = 60
duration = 0
TOML
# (Built off the X display: on one, a library of kvamake's tries to start a
# D-Bus session through it, which leaves the X input focus on no window.)
env -u DISPLAY "$kvamake" build --quiet --player "$saver" "$work/show.toml" -o "$work/wayland.kvasaver"

# The compositor in the X server's 640x480 screen; --idle-time=0: it never
# blanks by itself.
socket="kva-wayland-$$"
weston --backend=x11-backend.so --use-pixman --width=640 --height=480 --socket="$socket" --idle-time=0 \
  --no-config --debug --shell=kiosk-shell.so >"$work/weston.log" 2>&1 &
compositor=$!
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/$socket" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/$socket" ] || fail "weston made no socket in 10 s"

running() { kill -0 "$player" 2>/dev/null; }
# The compositor's picture of its output, in $work/shot.png.
screenshot() {
  rm -rf "$work/shots" && mkdir "$work/shots"
  (cd "$work/shots" && WAYLAND_DISPLAY="$socket" timeout 10 weston-screenshooter) >/dev/null 2>&1 || return 1
  mv "$work"/shots/*.png "$work/shot.png" 2>/dev/null
}
drawn() {  # the show's background in a corner and its yellow text
  screenshot || return 1
  [ "$(convert "$work/shot.png" -format '%[pixel:p{4,4}]' info:)" = "srgb(32,48,64)" ] || return 1
  convert "$work/shot.png" -unique-colors txt:- | grep -q "#FFFF00"
}

# One run: the player starts as a Wayland client only, draws, waits, and
# ends on the input that INJECT (a command) makes.
ends_on() {
  local what="$1"; shift
  env -u DISPLAY WAYLAND_DISPLAY="$socket" KVA_AUDIO=headless "$work/wayland.kvasaver" --fullscreen \
    >"$work/player.log" 2>&1 &
  player=$!
  local ok=""
  for _ in $(seq 40); do
    running || break
    if drawn; then ok=1; break; fi
    sleep 0.25
  done
  running || { cat "$work/player.log" >&2; fail "the player ended before any input ($what)"; }
  [ -n "$ok" ] || { cat "$work/player.log" >&2; fail "the player's show did not appear on the Wayland output in 10 s"; }
  grep -q "using headless" "$work/player.log" && fail "the player did not open its Wayland window"
  sleep 1
  running || fail "the player ended by itself with no input ($what)"
  "$@"
  for _ in $(seq 50); do running || break; sleep 0.1; done
  running && fail "the player was still running 5 s after $what"
  wait "$player" 2>/dev/null || true
  player=""
}
ends_on "a key press" xdotool key x
ends_on "a pointer move" sh -c 'xdotool mousemove 100 100; sleep 0.2; xdotool mousemove 400 300'
echo "wayland_test: the full-screen player drew on weston as a Wayland client and ended on a key and on a pointer move"
