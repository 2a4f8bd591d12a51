#!/usr/bin/env bash
# The real player on an X display (SDL): a window manager's close request
# (WM_DELETE_WINDOW) is input like any other. Without a password it ends
# the saver; with the password on it opens the password dialog and the
# saver goes on, until SIGTERM ends it (which is not input). The show plays
# a MIDI sequence, whose temporary file lives in the player's private
# directory under $TMPDIR: gone when the saver ends, a directory left by a
# player that was killed is removed by the next player that starts, and one
# of a live player in another PID namespace is not.
#   close_request_test.sh KVAMAKE PLAYER X_CLOSE
# Runs itself under xvfb-run when there is no display; exit 77 (skipped)
# without one.
set -euo pipefail
kvamake="$1" player="$2" xclose="$3"
if [ -z "${DISPLAY:-}" ]; then
  command -v Xvfb >/dev/null || { echo "close_request_test: no display and no Xvfb; skipped"; exit 77; }
  exec "$(dirname "$0")/../../scripts/with-x" -s "-screen 0 640x480x24" "$0" "$@"
fi
# Leak checking belongs to the in-process tests: on an X display the
# system's libraries (libdbus) keep an allocation to the process's end.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# One note of 40 quarters (20 s at the default tempo), 96 ticks a quarter.
{
  printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60'
  printf 'MTrk\x00\x00\x00\x0d\x00\x90\x3c\x40\x9e\x00\x80\x3c\x00\x00\xff\x2f\x00'
} >"$work/long.mid"
cat >"$work/show.toml" <<'TOML'
title = "Close"
description = "A tune that holds the show."
background = "#000040"

[[block]]
kind = "sound"
file = "long.mid"
hold = true
TOML
mkdir "$work/tmp"
export TMPDIR="$work/tmp"
unset XDG_RUNTIME_DIR
"$kvamake" build -q --player "$player" -o "$work/saver" "$work/show.toml" >/dev/null

# Starts the saver on the SDL display and waits until its window is there.
start() {
  KVA_REGISTRY="$work/registry" KVA_DISPLAY=sdl KVA_AUDIO=headless KVA_SCREEN=320x200 "$work/saver" /s &
  pid=$!
  for _ in $(seq 200); do
    "$xclose" --find "KVA Screen Saver" && return 0
    sleep 0.05
  done
  echo "close_request_test: the saver window did not appear"
  exit 1
}
# The files in the private directories under $TMPDIR (of any player).
temp_files() { find "$TMPDIR" -mindepth 2 -type f | sort; }
# Waits until the sequence's temporary file is there.
midi_file_appears() {
  for _ in $(seq 200); do
    [ -n "$(find "$TMPDIR" -path "*/kvasaver-$pid-*/MID*.TMP" 2>/dev/null)" ] && return 0
    sleep 0.05
  done
  return 1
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
midi_file_appears || { echo "FAIL: no temporary MIDI file in the private directory"; fail=1; }
sleep 0.3
"$xclose" "KVA Screen Saver"
if ended_within 10; then
  code=0; wait "$pid" || code=$?
  [ "$code" = 1 ] || { echo "FAIL: password off: exit code $code, not 1"; fail=1; }
  echo "password off: the close request ended the saver"
  [ -z "$(ls -A "$TMPDIR")" ] || { echo "FAIL: left behind at exit: $(ls -A "$TMPDIR")"; fail=1; }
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
  killed="$pid"
  kill -TERM "$pid"
  if ended_within 10; then echo "password on: SIGTERM ended it"; else echo "FAIL: SIGTERM did not end the saver"; fail=1; fi
  wait "$pid" 2>/dev/null || true
  if [ -n "$(find "$TMPDIR" -maxdepth 1 -name "kvasaver-$killed-*")" ]; then
    echo "FAIL: SIGTERM left the player's temporary directory behind"; fail=1
  else
    echo "SIGTERM: the player removed its temporary directory"
  fi
  # What a SIGKILL leaves, the next player removes as it starts.
  : >"$work/registry"
  start
  midi_file_appears || { echo "FAIL: the next player made no temporary file"; fail=1; }
  killed="$pid"
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
  start
  midi_file_appears || { echo "FAIL: the player after it made no temporary file"; fail=1; }
  if [ -n "$(find "$TMPDIR" -maxdepth 1 -name "kvasaver-$killed-*")" ]; then
    echo "FAIL: the killed player's directory is still there"; fail=1
  else
    echo "the killed player's temporary directory is gone"
  fi
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
fi
pid=""

# A player in a PID namespace of its own (a container sharing /tmp), whose
# process id names no process here: its directory is alive by its lock, and
# a player starting here leaves it alone. Skipped where no such namespace
# may be made.
if unshare --pid --fork --mount-proc true 2>/dev/null; then
  : >"$work/registry"
  rm -rf "$TMPDIR"/kvasaver-*  # of the players killed above
  KVA_REGISTRY="$work/registry" KVA_DISPLAY=sdl KVA_AUDIO=headless KVA_SCREEN=320x200 \
    unshare --pid --fork --mount-proc --kill-child \
    sh -c 'echo 99999 >/proc/sys/kernel/ns_last_pid 2>/dev/null; "$0" /s' "$work/saver" &
  other=$!
  found=""
  for _ in $(seq 200); do
    found="$(find "$TMPDIR" -path "*/kvasaver-*/MID*.TMP" 2>/dev/null | head -1)"
    [ -n "$found" ] && break
    sleep 0.05
  done
  if [ -z "$found" ]; then
    echo "FAIL: the player in its own PID namespace made no temporary file"; fail=1
  else
    theirs="$(dirname "$found")"
    start
    midi_file_appears || { echo "FAIL: the player beside it made no temporary file"; fail=1; }
    if [ -d "$theirs" ]; then
      echo "a live player's directory in another PID namespace ($(basename "$theirs")) is kept"
    else
      echo "FAIL: the directory of a live player in another PID namespace was removed"; fail=1
    fi
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
  fi
  kill -KILL "$other" 2>/dev/null || true
  wait "$other" 2>/dev/null || true
else
  echo "close_request_test: no PID namespace may be made here; that case is skipped"
fi
exit $fail
