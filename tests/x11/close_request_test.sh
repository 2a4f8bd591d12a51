#!/usr/bin/env bash
# The real player on an X display (SDL): a window manager's close request
# (WM_DELETE_WINDOW) is input like any other. Without a password it ends
# the saver; with the password on it opens the password dialog and the
# saver goes on, until SIGTERM ends it (which is not input).
#   close_request_test.sh KVAMAKE PLAYER X_CLOSE
# Runs itself under xvfb-run when there is no display; exit 77 (skipped)
# without one.
set -euo pipefail
kvamake="$1" player="$2" xclose="$3"
if [ -z "${DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "close_request_test: no display and no xvfb-run; skipped"; exit 77; }
  exec xvfb-run -a "$0" "$@"
fi
work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"' EXIT

cat >"$work/show.toml" <<'TOML'
title = "Close"
description = "A text that stays."
background = "#000040"

[[block]]
kind = "text"
text = "close me"
duration = 0
TOML
"$kvamake" build -q --player "$player" -o "$work/saver" "$work/show.toml" >/dev/null

# Starts the saver on the SDL display and waits until its window is there.
start() {
  KVA_REGISTRY="$work/registry" KVA_DISPLAY=sdl KVA_SCREEN=320x200 "$work/saver" /s &
  pid=$!
  for _ in $(seq 100); do
    "$xclose" --find "KVA Screen Saver" && return 0
    sleep 0.05
  done
  echo "close_request_test: the saver window did not appear"
  exit 1
}
# Whether the saver has ended within about $1 seconds.
ended_within() {
  for _ in $(seq $(($1 * 20))); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  return 1
}

fail=0
# Password off: the close request ends the saver, with the player's code 1.
: >"$work/registry"
start
sleep 0.5
"$xclose" "KVA Screen Saver"
if ended_within 5; then
  code=0; wait "$pid" || code=$?
  [ "$code" = 1 ] || { echo "FAIL: password off: exit code $code, not 1"; fail=1; }
  echo "password off: the close request ended the saver"
else
  echo "FAIL: password off: the close request did not end the saver"; fail=1
fi
pid=""

# Password on: the close request asks for the password; the saver goes on.
printf '[HKCU\\Control Panel\\Desktop]\n"ScreenSaveUsePassword"=dword:1\n' >"$work/registry"
start
sleep 0.5
"$xclose" "KVA Screen Saver"
if ended_within 2; then
  echo "FAIL: password on: a close request ended the saver without the password"; fail=1
else
  echo "password on: the saver goes on after the close request"
  kill -TERM "$pid"
  if ended_within 5; then echo "password on: SIGTERM ended it"; else echo "FAIL: SIGTERM did not end the saver"; fail=1; fi
fi
pid=""
exit $fail
