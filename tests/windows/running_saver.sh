#!/usr/bin/env bash
# The running saver on both targets: builds one show (running_show.toml) for
# Windows and for Linux, renders the Linux saver with kvamake render every
# quarter second, runs the Windows saver "/s" under Wine in a virtual X
# server and lets running_saver watch the screen: the animation pace of a
# speed-80 effect, and every still moment, are compared with the render;
# then the same for the show made for a 512x384 screen, whose pictures both
# players fit to the 1024x768 screen.
#   tests/windows/running_saver.sh NATIVE_BUILD_DIR KVASAVER_SCR
# Exit code 77 (skipped) without a native build, ImageMagick's import or
# xdotool.
set -euo pipefail
. "$(dirname "$0")/wine_lib.sh"
here="$(cd "$(dirname "$0")" && pwd)"
seconds=57  # the show's first pass, from the start of Wine

if [ "${1:-}" != "--inside" ]; then
  native="${1:-}"
  scr="${2:?usage: running_saver.sh NATIVE_BUILD_DIR KVASAVER_SCR}"
  kvamake="$native/src/tools/kvamake/kvamake"
  tool="$native/tests/running_saver"
  if [ -z "$native" ] || [ ! -x "$kvamake" ] || [ ! -x "$tool" ]; then
    echo "running_saver: no kvamake or running_saver in '$native' (configure with -DKVA_NATIVE_BUILD=DIR); skipped"
    exit 77
  fi
  kva_need running_saver import xdotool
  kva_wine_env
  exec "$(dirname "$0")/../../scripts/with-x" -s "-screen 0 1024x768x24 -br" "$0" --inside "$native" "$(realpath "$scr")"
fi

native="$2"
scr="$3"
kvamake="$native/src/tools/kvamake/kvamake"
tool="$native/tests/running_saver"
work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
[ -d "$WINEPREFIX" ] || wineboot --init >/dev/null 2>&1 || true

cp "$here/running_show.toml" "$here/running_show.kva" "$work/"
"$tool" media "$work"
# The same show made for a screen of half the size: stored at 512x384, its
# pictures are fitted by both players to the 1024x768 screen they play on.
sed 's/^screen = .*/screen = [512, 384]/' "$work/running_show.toml" >"$work/fitted_show.toml"
at="$(seq -s, 0.25 0.25 "$seconds")"

# compare NAME: builds NAME.toml for both targets, renders the Linux saver,
# runs the Windows one under Wine and watches it; ends it with input.
compare() {
  local name=$1 rc=0
  echo "running_saver: $name"
  "$kvamake" build -q --target windows --player "$scr" -o "$work/$name.scr" "$work/$name.toml" >/dev/null
  "$kvamake" build -q --target linux -o "$work/$name-linux" "$work/$name.toml" >/dev/null
  "$kvamake" render "$work/$name-linux" --size 1024x768 --at "$at" -o "$work/$name-frames" >/dev/null
  wine "$work/$name.scr" /s &
  pid=$!
  "$tool" watch "$work/$name-frames" "$seconds" || rc=$?
  # Input ends the saver, as it would for a user.
  xdotool mousemove 100 100 sleep 0.3 mousemove 400 300 sleep 0.3 key space 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "running_saver: the Windows saver did not end on input"
    kill "$pid" 2>/dev/null || true
    rc=1
  fi
  wait "$pid" 2>/dev/null || true
  pid=""
  return "$rc"
}

rc=0
compare running_show || rc=$?
compare fitted_show || rc=$?
exit "$rc"
