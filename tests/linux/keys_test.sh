#!/usr/bin/env bash
# Every key ends an unprotected saver: the real player in full screen on an
# X server of its own gets one key at a time (an X keysym sent with xdotool:
# the punctuation keys, the Windows and Menu keys, Print, the lock keys, the
# keypad, media keys, modifiers, and keysyms the keymap lacks, which xdotool
# puts on a spare key code), with the US, US international, German and
# French layouts (their letters and dead keys), and must end within 5 s.
#   tests/linux/keys_test.sh KVASAVER KVAMAKE XTOOL DEMO_MEDIA_DIR
# Exit code 77 (skipped) without Xvfb or xdotool.
set -euo pipefail
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

if [ "${1:-}" != "--inside" ]; then
  for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "keys_test: $tool is not installed; skipped"; exit 77; }
  done
  # (with-x's server never resets, so the layouts set below stay set)
  exec "$(dirname "$0")/../../scripts/with-x" -s "-screen 0 640x480x24" "$0" --inside "$@"
fi
shift
player="$(realpath "$1")" kvamake="$(realpath "$2")" media="$(realpath "$4")"
work="$(mktemp -d)"
pid=""
trap 'if [ -n "$pid" ]; then kill -9 "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
. "$(dirname "$0")/show.sh"
build_saver "$work" saver
: >"$work/registry"  # no password
failures=0

# Starts the saver in full screen and waits until its window is there.
start() {
  KVA_REGISTRY="$work/registry" KVA_DISPLAY=sdl "$work/saver" --mute /s 2>"$work/err" &
  pid=$!
  for _ in $(seq 100); do
    xdotool search --name "KVA Screen Saver" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "FAIL: the saver window did not appear within 5 s: $(cat "$work/err")"
  exit 1
}
# Whether the saver ended within 5 s.
ended() {
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  return 1
}

# {layout, keys}: the dead keys are those of real layouts (an input method
# takes their presses; only their releases reach the saver).
run_keys() {
  local layout=$1
  shift
  # shellcheck disable=SC2086
  if ! setxkbmap $layout || ! setxkbmap -query | grep -q "^layout: *${layout%% *}\$"; then
    echo "FAIL: the X server did not take the layout $layout"
    failures=$((failures + 1))
    return
  fi
  for key in "$@"; do run_key "$layout" "$key"; done
}
run_key() {
  local layout=$1 key=$2
  start
  sleep 0.3
  xdotool key "$key"
  if ended; then
    wait "$pid" 2>/dev/null || true
  else
    echo "FAIL: $key ($layout) did not end the saver within 5 s"
    failures=$((failures + 1))
    kill -9 "$pid"
    wait "$pid" 2>/dev/null || true
  fi
  pid=""
}
run_keys us semicolon equal comma minus period slash grave bracketleft backslash bracketright \
  apostrophe less Super_L Super_R Menu Print Scroll_Lock Num_Lock Caps_Lock \
  KP_0 KP_5 KP_Enter KP_Add KP_Subtract KP_Multiply KP_Divide KP_Decimal \
  Pause Insert Delete Home End Prior Next Left Up F1 F12 F13 \
  XF86AudioMute XF86AudioRaiseVolume XF86AudioPlay XF86Mail XF86Search \
  Shift_L Control_R Alt_L ISO_Level3_Shift space a Z 5 Escape Return Tab BackSpace \
  udiaeresis EuroSign ntilde
run_keys "us -variant intl" dead_acute dead_grave dead_diaeresis
run_keys de udiaeresis odiaeresis ssharp dead_acute dead_circumflex less
run_keys fr eacute egrave ccedilla agrave ugrave dead_circumflex
if [ "$failures" -gt 0 ]; then exit 1; fi
echo "keys_test: every key ended the saver"
