#!/usr/bin/env bash
# The 32-bit saver in the System32 folder of a 64-bit Windows (a 64-bit Wine
# prefix), started by that path as the system starts it: a 32-bit process
# opening a System32 path is sent to SysWOW64, so the saver must open its
# own file with that redirection off. Two rounds: the saver only in
# system32, then with a decoy saver (another picture) of the same name in
# syswow64; "/s" must show the system32 saver's picture both times and end
# on input with exit code 1, and "/c" must open its configuration dialog.
#   tests/windows/system32_test.sh NATIVE_BUILD_DIR KVASAVER_SCR
# Exit code 77 (skipped) without kvamake, 64-bit Wine or the tools it needs.
set -euo pipefail
. "$(dirname "$0")/wine_lib.sh"

wine64_loader() {
  if command -v wine64 >/dev/null; then
    command -v wine64
  elif [ -x /usr/lib/wine/wine64 ]; then
    echo /usr/lib/wine/wine64
  fi
}

if [ "${1:-}" != "--inside" ]; then
  native="${1:-}"
  kvamake="$native/src/tools/kvamake/kvamake"
  if [ -z "$native" ] || [ ! -x "$kvamake" ]; then
    echo "system32_test: no kvamake in '$native' (configure with -DKVA_NATIVE_BUILD=DIR); skipped"
    exit 77
  fi
  if [ -z "$(wine64_loader)" ]; then
    echo "system32_test: 64-bit Wine (wine64) is not installed; skipped"
    exit 77
  fi
  kva_need system32_test xdotool import convert
  kva_wine_env
  # A 64-bit prefix of its own, beside the 32-bit one the other tests use.
  export WINEPREFIX="${TMPDIR:-/tmp}/kva-wineprefix64-$(id -u)" WINEARCH=win64
  exec "$(dirname "$0")/../../scripts/with-x" -s "-screen 0 800x600x24" "$0" --inside "$kvamake" "$(realpath "$2")"
fi

kvamake="$2"
player="$3"
wine64="$(wine64_loader)"
work="$(mktemp -d)"
windows="$WINEPREFIX/drive_c/windows"
name=kvatest32.scr
cleanup() {
  rm -f "$windows/system32/$name" "$windows/syswow64/$name"
  rm -rf "$work"
}
trap cleanup EXIT
wineserver -w 2>/dev/null || true
[ -d "$windows/syswow64" ] || "$wine64" wineboot --init >/dev/null 2>&1 || true
if [ ! -d "$windows/syswow64" ]; then
  echo "system32_test: $WINEPREFIX is no 64-bit prefix (no syswow64)"
  exit 1
fi

# The saver: a green square on red; the decoy: a blue square.
saver() {
  convert -size 120x80 xc:'#E03020' -fill "$2" -draw 'rectangle 40,20 79,59' "$work/$1.png"
  cat >"$work/$1.toml" <<TOML
title = "System32 check"
description = "A still picture."
background = "#102030"

[[block]]
kind = "picture"
file = "$1.png"
fit = "none"
appear = "None"
disappear = "None"
speed = 80
wait = 600
duration = 0
TOML
  "$kvamake" build -q --target windows --player "$player" -o "$work/$1.scr" "$work/$1.toml"
}
saver real '#20C040'
saver decoy '#2040E0'
cp "$work/real.scr" "$windows/system32/$name"

pixel() { convert "$1" -format "%[pixel:p{$2}]" info:; }

# "/s" from the System32 path: the green square within 20 seconds, then
# input ends it with exit code 1.
saving() {
  local round="$1" pid i got=""
  "$wine64" "C:\\windows\\system32\\$name" /s &
  pid=$!
  for i in $(seq 40); do
    sleep 0.5
    import -window root "$work/shot.png"
    got="$(pixel "$work/shot.png" 400,300)"
    [ "$got" = "srgb(32,192,64)" ] && break
  done
  [ "$got" = "srgb(32,192,64)" ] || fail "$round: /s shows $got at the centre, not the saver's green square"
  xdotool mousemove 100 100 sleep 0.3 mousemove 400 300 sleep 0.3 key space 2>/dev/null || true
  wait_for 10 "$pid"
  [ "$rc" = 1 ] || fail "$round: /s after input: exit code $rc, expected 1"
}

# "/c" from the System32 path: the dialog titled with the show's title.
configure() {
  local round="$1" pid i id=""
  "$wine64" "C:\\windows\\system32\\$name" /c &
  pid=$!
  for i in $(seq 150); do
    id="$(xdotool search --onlyvisible --name '^System32 check$' 2>/dev/null | head -1 || true)"
    [ -n "$id" ] && break
    sleep 0.1
  done
  if [ -n "$id" ]; then
    sleep 0.5
    xdotool windowfocus "$id" sleep 0.2 key Return 2>/dev/null || true
  else
    fail "$round: /c opens no configuration dialog titled with the show's title"
  fi
  wait_for 10 "$pid"
  [ "$rc" = 1 ] || fail "$round: /c: exit code $rc, expected 1"
}

saving "only in system32"
configure "only in system32"
cp "$work/decoy.scr" "$windows/syswow64/$name"
saving "with a decoy in syswow64"

wineserver -k 2>/dev/null || true
if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "system32_test: started from System32 in a 64-bit prefix, the saver plays and configures its own show"
