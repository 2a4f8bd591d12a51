#!/usr/bin/env bash
# The Windows saver as its users meet it, under Wine in a virtual X server:
# - its resources (objdump, then read back by saver_resources.exe, which also
#   runs "/p HWND" inside a window of its own): the bare player's name, and
#   the show's title as the name of a saver built on it (also in Greek,
#   Chinese and an emoji), its PE checksum;
# - a saver signed with a throw-away certificate: kvamake info says it loads
#   and is signed, the signature verifies, "/s" shows the same screen as the
#   unsigned saver, and building on the signed saver gives the unsigned one;
#   a signed bare player is reported signed, and a saver built on it is the
#   unsigned saver too;
# - the same saver named in Greek and in Chinese shows the same screen too;
# - "/c" and no arguments open the configuration dialog (also under a Greek
#   name), which Enter closes;
# - "/a" ends by itself; in saving mode with the password on, a refused
#   password keeps the show going and an accepted one ends it (a stand-in
#   PASSWORD.CPL beside the saver answers, and the saver asks it once per
#   touch).
# Every run must end with exit code 1.
#   tests/windows/saver_test.sh NATIVE_BUILD_DIR KVASAVER_SCR SAVER_RESOURCES_EXE PASSWORD_CPL
# Exit code 77 (skipped) without kvamake or one of the tools it needs.
set -euo pipefail
. "$(dirname "$0")/wine_lib.sh"

if [ "${1:-}" != "--inside" ]; then
  native="${1:-}"
  kvamake="$native/src/tools/kvamake/kvamake"
  if [ -z "$native" ] || [ ! -x "$kvamake" ]; then
    echo "saver_test: no kvamake in '$native' (configure with -DKVA_NATIVE_BUILD=DIR); skipped"
    exit 77
  fi
  kva_need saver_test xdotool osslsigncode openssl import compare i686-w64-mingw32-objdump
  kva_wine_env
  exec "$(dirname "$0")/../../scripts/with-x" -s "-screen 0 800x600x24" "$0" --inside "$kvamake" "$(realpath "$2")" "$(realpath "$3")" \
    "$(realpath "$4")"
fi

kvamake="$2"
player="$3"
resources="$4"
cpl="$5"
work="$(mktemp -d)"
password_key='HKCU\Control Panel\Desktop'
cleanup() {
  wine reg delete "$password_key" /v ScreenSaveUsePassword /f >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
# A server left by an earlier run belongs to a display that is gone.
wineserver -w 2>/dev/null || true
[ -d "$WINEPREFIX" ] || wineboot --init >/dev/null 2>&1 || true


# The id of the visible window titled exactly $1, waiting up to 15 seconds.
find_window() {
  local i id
  for i in $(seq 150); do
    id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)"
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# A show that holds one picture still on the screen: a green square on red,
# centred on a dark blue background, arriving with no effect.
convert -size 120x80 xc:'#E03020' -fill '#20C040' -draw 'rectangle 40,20 79,59' "$work/picture.png"
cat >"$work/show.toml" <<'TOML'
title = "Saver check"
description = "A still picture."
background = "#102030"

[[block]]
kind = "picture"
file = "picture.png"
fit = "none"
appear = "None"
disappear = "None"
speed = 80
wait = 600
duration = 0
TOML
export SOURCE_DATE_EPOCH=946684800  # the same show makes the same bytes
"$kvamake" build -q --target windows --player "$player" -o "$work/plain.scr" "$work/show.toml"

# Resources as the linker wrote them: strings (6), version (16), manifest (24).
dump="$(i686-w64-mingw32-objdump -p "$work/plain.scr")"
for type in 0x000006 0x000010 0x000018; do
  grep -q "^0[0-9a-f]*   Entry: ID: $type," <<<"$dump" || fail "objdump: no resource of type $type"
done
grep -q 'Entry 4 00000000 00000000 Security Directory' <<<"$dump" || fail "objdump: the unsigned saver has a certificate entry"
wine "$resources" "$player" || fail "saver_resources on the bare player: $? failures"
wine "$resources" "$work/plain.scr" "Saver check" || fail "saver_resources: $? failures"
# The name Windows lists is the show's title, in any script.
sed 's/^title = .*/title = "Δοκιμή 演示 🎉"/' "$work/show.toml" >"$work/unicode.toml"
"$kvamake" build -q --target windows --player "$player" -o "$work/unicode.scr" "$work/unicode.toml"
wine "$resources" "$work/unicode.scr" "Δοκιμή 演示 🎉" || fail "saver_resources on a Unicode title: $? failures"

# Signing the built saver with a throw-away certificate.
openssl req -x509 -newkey rsa:2048 -nodes -subj "/CN=KVA saver test" -days 1 \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "Saver check" \
  -in "$work/plain.scr" -out "$work/signed.scr" >/dev/null
osslsigncode verify -CAfile "$work/cert.pem" "$work/signed.scr" >/dev/null 2>&1 || fail "the signature does not verify"
i686-w64-mingw32-objdump -p "$work/signed.scr" | grep -q 'Entry 4 00000000 00000000 Security' &&
  fail "objdump: the signed saver has no certificate entry"
# Signing stores the signed file's own checksum; the name stays.
wine "$resources" "$work/signed.scr" "Saver check" || fail "saver_resources on the signed saver: $? failures"
info_signed="$("$kvamake" info --json "$work/signed.scr")"
info_plain="$("$kvamake" info --json "$work/plain.scr")"
for pair in "signed:true" "plain:false"; do
  name="${pair%%:*}" want="${pair#*:}"
  info="info_$name"
  grep -q '"loads": true' <<<"${!info}" || fail "kvamake info: the $name saver does not load"
  grep -q "\"signed\": $want" <<<"${!info}" || fail "kvamake info: the $name saver is not \"signed\": $want"
  grep -q '"error": null' <<<"${!info}" || fail "kvamake info: the $name saver has an error"
done

# Building on the signed saver keeps only its player image: the same saver.
"$kvamake" build -q --target windows --player "$work/signed.scr" -o "$work/rebuilt.scr" "$work/show.toml"
cmp -s "$work/plain.scr" "$work/rebuilt.scr" || fail "building on the signed saver does not give the unsigned saver"
# A signed bare player: info says so, and a saver built on it keeps none of
# its certificate: the same saver again.
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "Player check" \
  -in "$player" -out "$work/signed-player.scr" >/dev/null
for pair in "$work/signed-player.scr:true" "$player:false"; do
  grep -q "\"signed\": ${pair##*:}" <<<"$("$kvamake" info --json "${pair%:*}" || true)" ||
    fail "kvamake info: the bare player ${pair%:*} is not \"signed\": ${pair##*:}"
done
"$kvamake" build -q --target windows --player "$work/signed-player.scr" -o "$work/on-signed.scr" "$work/show.toml"
cmp -s "$work/plain.scr" "$work/on-signed.scr" || fail "a saver built on a signed bare player differs from the unsigned one"

# Saving mode: the screen a second after the green square shows (at most
# 20 seconds after the start, for a loaded machine), then input ends it.
shot() {
  local scr="$1" png="$2" pid i
  wine "$scr" /s &
  pid=$!
  for i in $(seq 40); do
    sleep 0.5
    import -window root "$png"
    [ "$(pixel "$png" 400,300)" = "srgb(32,192,64)" ] && break
  done
  sleep 1
  import -window root "$png"
  geometry="$(xdotool search --name '^Screen Saver.KVA Screen Saver$' getwindowgeometry 2>/dev/null | tr -s ' \n' ' ')"
  xdotool mousemove 100 100 sleep 0.3 mousemove 400 300 sleep 0.3 key space 2>/dev/null || true
  wait_for 10 "$pid"
  [ "$rc" = 1 ] || fail "$(basename "$scr") /s: after input, exit code $rc, expected 1"
}
pixel() { convert "$1" -format "%[pixel:p{$2}]" info:; }

cp "$work/plain.scr" "$work/Δemo.scr"
cp "$work/plain.scr" "$work/演示.scr"
shot "$work/plain.scr" "$work/plain.png"
for want in "400,300 srgb(32,192,64) the green square" "350,300 srgb(224,48,32) the red picture" \
  "10,10 srgb(16,32,48) the background"; do
  read -r at colour what <<<"$want"
  got="$(pixel "$work/plain.png" "$at")"
  [ "$got" = "$colour" ] || fail "/s: at $at $what ($colour) is missing: $got (saver window: $geometry)"
done
for name in signed Δemo 演示; do
  shot "$work/$name.scr" "$work/$name.png"
  differ="$(compare -metric AE "$work/plain.png" "$work/$name.png" null: 2>&1 || true)"
  [ "$differ" = 0 ] || fail "$name.scr /s: $differ pixels differ from the unsigned saver's screen"
done

# Configuration: "/c", and no arguments as the desktop's "Configure" gives.
configure() {
  local scr="$1" pid id
  shift
  wine "$scr" "$@" &
  pid=$!
  if id="$(find_window "Saver check")"; then
    sleep 0.5
    xdotool windowfocus "$id" sleep 0.2 key Return 2>/dev/null || true
  else
    fail "$(basename "$scr") $*: no configuration dialog titled with the show's title"
  fi
  wait_for 10 "$pid"
  [ "$rc" = 1 ] || fail "$(basename "$scr") $*: exit code $rc, expected 1"
}
configure "$work/plain.scr" /c
configure "$work/plain.scr"
configure "$work/Δemo.scr" /c
configure "$work/signed.scr"

# Password change: Wine's library answers at once; the saver ends with 1.
wine "$work/plain.scr" /a &
wait_for 15 $!
[ "$rc" = 1 ] || fail "/a: exit code $rc, expected 1"

# The password question in saving mode, answered by the stand-in library.
mkdir "$work/password"
cp "$work/plain.scr" "$work/password/saver.scr"
cp "$cpl" "$work/password/PASSWORD.CPL"
asked="$work/password/asked.txt"
KVA_PASSWORD_LOG="$(winepath -w "$asked")"
export KVA_PASSWORD_LOG
wine reg add "$password_key" /v ScreenSaveUsePassword /t REG_DWORD /d 1 /f >/dev/null 2>&1
wine "$work/password/saver.scr" /s &
pid=$!
sleep 3
xdotool key space 2>/dev/null || true  # one touch: one question
sleep 2
if kill -0 "$pid" 2>/dev/null; then
  [ "$(tr -d '\r' <"$asked" 2>/dev/null)" = "asked 1, owner is a window: 1" ] ||
    fail "password: the first key did not ask once, with the saver window as owner"
  xdotool mousemove 250 250 2>/dev/null || true
  wait_for 10 "$pid"
  [ "$rc" = 1 ] || fail "password: after the accepted password, exit code $rc, expected 1"
  [ "$(wc -l <"$asked")" = 2 ] || fail "password: the mouse did not ask once more"
else
  wait_for 1 "$pid"
  fail "password: the saver ended although the password was refused (exit code $rc)"
fi
wine reg delete "$password_key" /v ScreenSaveUsePassword /f >/dev/null 2>&1 || true

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "saver_test: resources, signing, any file name, /s, /c, no arguments, /p, /a and the password behave under Wine"
