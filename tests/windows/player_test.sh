#!/usr/bin/env bash
# The Windows player under Wine: builds savers around it with kvamake and
# checks how they start and end. "/x" exits with code 1 at once; "/s" with a
# damaged show and with a valid show each keeps running, with no error
# window, until mouse and keyboard input arrives, and then exits with code 1.
#   tests/windows/player_test.sh NATIVE_BUILD_DIR KVASAVER_SCR
# Exit code 77 (skipped) without kvamake or xdotool.
set -euo pipefail
. "$(dirname "$0")/wine_lib.sh"

if [ "${1:-}" != "--inside" ]; then
  native="${1:-}"
  scr="${2:?usage: player_test.sh NATIVE_BUILD_DIR KVASAVER_SCR}"
  kvamake="$native/src/tools/kvamake/kvamake"
  if [ -z "$native" ] || [ ! -x "$kvamake" ]; then
    echo "player_test: no kvamake in '$native' (configure with -DKVA_NATIVE_BUILD=DIR); skipped"
    exit 77
  fi
  kva_need player_test xdotool
  kva_wine_env
  exec "$(dirname "$0")/../../scripts/with-x" -s "-screen 0 800x600x24" "$0" --inside "$kvamake" "$(realpath "$scr")"
fi

kvamake="$2"
scr="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
[ -d "$WINEPREFIX" ] || wineboot --init >/dev/null 2>&1 || true

cat >"$work/show.toml" <<'TOML'
title = "Wine check"
description = "One text panel."
background = "#203040"

[[block]]
kind = "text"
text = "Under Wine"
font = "Arial"
size = 32
colour = "#FFFF00"
back = "#203040"
duration = 2
TOML
"$kvamake" build -q --target windows --player "$scr" -o "$work/valid.scr" "$work/show.toml" >/dev/null

# The damaged show: the text block's tag and length overwritten, so that
# the header still reads but the show does not load.
offset="$("$kvamake" info --json "$work/valid.scr" | grep -o '"tag": "TEXT", "offset": [0-9]*' | grep -o '[0-9]*$')"
cp "$work/valid.scr" "$work/damaged.scr"
printf '%*s' 64 '' | tr ' ' '\377' | dd of="$work/damaged.scr" bs=1 seek="$offset" conv=notrunc status=none
if "$kvamake" info --json "$work/damaged.scr" | grep -q '"loads": true'; then
  echo "player_test: the damaged saver still loads"
  exit 1
fi


# An unknown mode letter: exit code 1 at once.
wine "$work/valid.scr" /x &
wait_for 20 $!
[ "$rc" = 1 ] || fail "/x: exit code $rc, expected 1"

# Saving mode: still running after 3 seconds with no error window, then
# ended by mouse movement and a key.
for saver in damaged valid; do
  wine "$work/$saver.scr" /s &
  pid=$!
  sleep 3
  if ! kill -0 "$pid" 2>/dev/null; then
    rc=0
    wait "$pid" || rc=$?
    fail "$saver /s: ended by itself within 3 s (exit code $rc)"
    continue
  fi
  titles="$(xdotool search --onlyvisible --name '.' getwindowname %@ 2>/dev/null || true)"
  if grep -qi 'error\|exception\|crash' <<<"$titles"; then
    fail "$saver /s: an error window is open: $titles"
  fi
  xdotool mousemove 100 100 sleep 0.3 mousemove 400 300 sleep 0.3 key space 2>/dev/null || true
  wait_for 10 "$pid"
  [ "$rc" = 1 ] || fail "$saver /s: after input, exit code $rc, expected 1"
done

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "player_test: /x, damaged /s and valid /s behave under Wine"
