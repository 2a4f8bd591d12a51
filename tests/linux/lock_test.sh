#!/usr/bin/env bash
# A saver with the password on is a lock, under a real window manager
# (openbox) on an X server of its own: while it plays, Alt+Tab, the Super
# key, a click where the desktop was, another window raised and activated,
# an unmap and a minimise of its window show nothing else (its window stays
# viewable and on top, or is within 2 s again, the screen keeps its picture;
# only the unmap and the minimise unmap it) and no other client can take
# the keyboard; once it has ended, the keyboard is free again. When
# another client holds the keyboard, the saver says it cannot lock and plays
# unprotected: a mouse move ends it.
#   tests/linux/lock_test.sh KVASAVER KVAMAKE XTOOL DEMO_MEDIA_DIR
# Exit code 77 (skipped) without Xvfb, xdotool or openbox.
set -euo pipefail
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

if [ "${1:-}" != "--inside" ]; then
  for tool in Xvfb xdotool openbox xprop; do
    command -v "$tool" >/dev/null || { echo "lock_test: $tool is not installed; skipped"; exit 77; }
  done
  exec "$(dirname "$0")/../../scripts/with-x" -s "-screen 0 640x480x24" "$0" --inside "$@"
fi
shift
player="$(realpath "$1")" kvamake="$(realpath "$2")" xtool="$(realpath "$3")" media="$(realpath "$4")"
work="$(mktemp -d)"
pid=""
helpers=()
trap 'if [ -n "$pid" ]; then kill -9 "$pid" 2>/dev/null || true; fi; for p in "${helpers[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
. "$(dirname "$0")/show.sh"
build_saver "$work" saver
printf '[HKCU\\Control Panel\\Desktop]\n"ScreenSaveUsePassword"=dword:1\n' >"$work/registry"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Waits up to $1 tenths of a second for a command to succeed.
within() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
name="KVA Screen Saver"
background=203040  # the show's background (show.sh)

HOME="$work" openbox --sm-disable >/dev/null 2>&1 &
helpers+=($!)
within 100 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
  { echo "FAIL: openbox did not start within 10 s"; exit 1; }
# A desktop window under the saver, managed by openbox.
mkfifo "$work/hold"
"$xtool" window 640x480 <"$work/hold" >"$work/desktop-id" &
helpers+=($!)
exec 4>"$work/hold"
within 50 test -s "$work/desktop-id" || { echo "FAIL: the desktop window did not appear"; exit 1; }
desktop="$(cat "$work/desktop-id")"

not_grabbable() { ! "$xtool" grab; }
shows_saver() { [ "$("$xtool" pixel 5 5)" = "$background" ]; }
# The saver shows and holds everything again within 2 s of an attack (the
# time it took is said); an attack that does not unmap the window itself
# ('kept') must not have it unmapped at all (SDL's own Alt+Tab once
# minimised a saver that held the keyboard).
holds() {
  local what=$1 kept=${2:-} before=$failures t0 t1
  sleep 0.5
  kill -0 "$pid" 2>/dev/null || { fail "$what: the saver ended"; return; }
  t0=$(date +%s%N)
  within 20 "$xtool" ontop "$name" || fail "$what: $("$xtool" ontop "$name")"
  within 20 shows_saver || fail "$what: the screen shows $("$xtool" pixel 5 5) at 5,5, not the saver's $background"
  within 20 not_grabbable || fail "$what: another client took the keyboard"
  t1=$(date +%s%N)
  local now
  now=$(grep -c unmapped "$work/unmaps" || true)
  if [ -n "$kept" ] && [ "$now" != "$unmaps" ]; then fail "$what: the saver's window was unmapped"; fi
  unmaps=$now
  [ "$failures" != "$before" ] || echo "$what: the saver holds (again after $(( (t1 - t0) / 1000000 )) ms)"
}

KVA_REGISTRY="$work/registry" KVA_DISPLAY=sdl "$work/saver" --mute /s 2>"$work/err" &
pid=$!
within 100 xdotool search --name "$name" || { echo "FAIL: no saver window within 10 s: $(cat "$work/err")"; exit 1; }
within 100 not_grabbable || fail "the saver did not take the keyboard within 10 s: $(cat "$work/err")"
within 50 sh -c "[ \"\$('$xtool' pixel 5 5)\" = $background ]" || fail "the saver's picture did not appear"
saver_window="$(xdotool search --name "$name" | head -n 1)"
"$xtool" unmaps "$saver_window" >"$work/unmaps" &
helpers+=($!)
within 50 grep -q watching "$work/unmaps" || { echo "FAIL: xtool unmaps did not start"; exit 1; }
unmaps=0
holds "start" kept
xdotool key alt+Tab
holds "Alt+Tab" kept
xdotool key Super_L
holds "Super" kept
xdotool mousemove 5 5 click 1
holds "a click where the desktop was" kept
xdotool windowraise "$desktop" windowactivate --sync "$desktop" 2>/dev/null || true
holds "the desktop window raised and activated" kept
xdotool windowunmap "$saver_window"
holds "an unmap"
xdotool windowminimize "$saver_window"
holds "a minimise"
kill -TERM "$pid"
within 50 sh -c "! kill -0 $pid" || fail "SIGTERM did not end the saver"
wait "$pid" 2>/dev/null || true
pid=""
within 30 "$xtool" grab || fail "the keyboard is still taken after the saver ended"

# Another client holds the keyboard: no lock, said so, and no password.
coproc holder { "$xtool" hold; }
helpers+=("$holder_PID")
held=""
read -r -t 10 held <&"${holder[0]}" || true
[ "$held" = held ] || fail "xtool hold did not take the keyboard"
KVA_REGISTRY="$work/registry" KVA_DISPLAY=sdl "$work/saver" --mute /s 2>"$work/err" &
pid=$!
within 100 grep -q "cannot lock the screen" "$work/err" || fail "no word that the screen cannot be locked"
xdotool mousemove 100 100
sleep 0.3
xdotool mousemove 200 150
if within 50 sh -c "! kill -0 $pid"; then
  echo "unlockable: said so, and a mouse move ended the saver"
else
  fail "unlockable: the saver went on after a mouse move (a password it cannot protect)"
fi
[ -n "${holder[1]:-}" ] && echo done >&"${holder[1]}"
exec 4>&-
if [ "$failures" -gt 0 ]; then exit 1; fi
echo "lock_test: the lock holds under openbox"
