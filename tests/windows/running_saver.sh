#!/usr/bin/env bash
# The running saver on both targets: builds one show (running_show.toml) for
# Windows and for Linux, renders the Linux saver with kvamake render every
# quarter second, runs the Windows saver "/s" under Wine in a virtual X
# server and lets running_saver watch the screen: the animation pace of a
# speed-80 effect, and every still moment, are compared with the render.
#   tests/windows/running_saver.sh NATIVE_BUILD_DIR KVASAVER_SCR
# Exit code 77 (skipped) without a native build, ImageMagick's import or
# xdotool.
set -euo pipefail
. "$(dirname "$0")/wine_lib.sh"
here="$(cd "$(dirname "$0")" && pwd)"
seconds=46  # the show's first pass, from the start of Wine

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
"$kvamake" build -q --target windows --player "$scr" -o "$work/show.scr" "$work/running_show.toml" >/dev/null
"$kvamake" build -q --target linux -o "$work/show-linux" "$work/running_show.toml" >/dev/null
at="$(seq -s, 0.25 0.25 "$seconds")"
"$kvamake" render "$work/show-linux" --size 1024x768 --at "$at" -o "$work/frames" >/dev/null

wine "$work/show.scr" /s &
pid=$!
rc=0
"$tool" watch "$work/frames" "$seconds" || rc=$?
# Input ends the saver, as it would for a user.
xdotool mousemove 100 100 sleep 0.3 mousemove 400 300 sleep 0.3 key space 2>/dev/null || true
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  echo "running_saver: the Windows saver did not end on input"
  rc=1
fi
wait "$pid" 2>/dev/null || true
pid=""
exit "$rc"
