#!/usr/bin/env bash
# The Debian package as a user gets it: made with cpack from the built native
# tree (with the Windows player of the build beside it), installed with
# apt-get, used from an empty folder (a Linux and a Windows saver built with
# /usr/bin/kvamake, a frame rendered), then purged, leaving nothing behind.
#   tests/package/debian_test.sh NATIVE_BUILD WINDOWS_PLAYER SOURCE_DIR
# Exit code 77 (skipped, with the reason) when not root, without apt-get or
# cpack, or when a kvasaver package that this test did not install is there.
# The package is removed again however the test ends (short of SIGKILL; a
# run killed so is cleaned up by the next one).
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: debian_test.sh NATIVE_BUILD WINDOWS_PLAYER SOURCE_DIR" >&2; exit 2; }
native="$1" scr="$2" source_dir="$(realpath "$3")"
skip() { echo "debian_test: skipped: $*"; exit 77; }
fail() { echo "debian_test: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root (apt-get install), and this runs as $(id -un)"
for tool in apt-get dpkg dpkg-deb dpkg-shlibdeps cpack strings convert; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (a Debian system with scripts/install-deps has it)"
done
[ -n "$native" ] && [ -f "$native/CPackConfig.cmake" ] || skip "no configured native build given (configure this tree with -DKVA_NATIVE_BUILD=DIR)"
native="$(realpath "$native")"
[ -f "$scr" ] || fail "no Windows player at $scr"
scr="$(realpath "$scr")"

# One run at a time on the machine; the marker says the installed package is
# this test's own (left by a run that was killed), so it may be purged.
lockdir=/run/lock; [ -d "$lockdir" ] || lockdir=/tmp
exec 9>"$lockdir/kvasaver-package-test.lock"
flock -w 240 9 || fail "another package test held the lock for 4 minutes"
marker=/var/lib/kvasaver-package-test.installed
installed() { dpkg-query -W -f='${Status}' kvasaver 2>/dev/null | grep -q "ok installed"; }
apt() { DEBIAN_FRONTEND=noninteractive apt-get -q -y -o DPkg::Lock::Timeout=120 "$@"; }
if installed; then
  [ -e "$marker" ] || skip "a kvasaver package is installed on this machine (not by this test); it is left alone"
  apt purge kvasaver >/dev/null
fi
rm -f "$marker"

work="$(mktemp -d)"
chmod 755 "$work"
cleanup() {
  if [ -e "$marker" ] && installed; then apt purge kvasaver >/dev/null 2>&1 || true; fi
  rm -f "$marker"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
start=$(date +%s%N)

# The package, from the trees as they are built.
cpack --config "$native/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/out/kvasaver_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no kvasaver_*.deb"
deb="${debs[0]}"
size=$(stat -c %s "$deb")
dpkg-deb -f "$deb" Depends | grep -q "libsdl2" || fail "dpkg-shlibdeps found no dependencies (Depends: $(dpkg-deb -f "$deb" Depends))"

# What it holds, and that none of it is on the system already.
# Each line: the kind (d: a folder) and the path.
dpkg-deb -c "$deb" | awk '{ p = $6; sub(/^\./, "", p); sub(/\/$/, "", p); if (p != "") print substr($1, 1, 1), p }' \
  >"$work/contents"
new_dirs=()
while read -r kind path; do
  if [ "$kind" = d ]; then
    [ -d "$path" ] || new_dirs+=("$path")
  elif [ -e "$path" ] || [ -L "$path" ]; then
    fail "the package would overwrite $path, which is already there"
  fi
done <"$work/contents"
for f in /usr/bin/kvamake /usr/libexec/kvasaver/kvasaver /usr/libexec/kvasaver/kvasaver.scr \
         /usr/share/man/man1/kvamake.1 /usr/share/man/man6/kvasaver.6 \
         /usr/share/bash-completion/completions/kvamake /usr/share/zsh/vendor-completions/_kvamake \
         /usr/share/fish/vendor_completions.d/kvamake.fish /usr/share/doc/kvasaver/LICENSE \
         /usr/share/doc/kvasaver/THIRD-PARTY.md /usr/share/doc/kvasaver/README.md \
         /usr/share/doc/kvasaver/manifest.md /usr/share/doc/kvasaver/applets.md; do
  grep -qx "[^d] $f" "$work/contents" || fail "the package lacks $f"
done

# Installed as a user would; from here on the trap purges it.
touch "$marker"
(cd "$work/out" && apt install --no-install-recommends "./$(basename "$deb")") >"$work/apt.log" 2>&1 \
  || { cat "$work/apt.log" >&2; fail "apt-get install of the package failed"; }
installed || fail "apt-get install did not install the package"
cmp -s /usr/libexec/kvasaver/kvasaver.scr "$scr" || fail "the packaged Windows player is not the one of the Windows build ($scr)"

# No path of the build in the installed programs: they find what they need
# relative to themselves.
for f in /usr/bin/kvamake /usr/libexec/kvasaver/kvasaver /usr/libexec/kvasaver/kvasaver.scr; do
  for p in "$source_dir" "$native" "$(dirname "$scr")"; do
    if strings "$f" | grep -qF "$p"; then fail "$f names the build path $p: $(strings "$f" | grep -F "$p" | head -1)"; fi
  done
done

# A user's empty folder, the tools on the PATH, nothing of the build around.
home="$work/user"
mkdir -p "$home/show"
cd "$home/show"
cat >show.toml <<'TOML'
title = "Packaged"
description = "Built with the installed kvamake."
background = "#203040"

[[block]]
kind = "text"
text = "Packaged"
colour = "#FFFF00"
size = 60
duration = 0
TOML
run() { env -i PATH=/usr/bin:/bin HOME="$home" SOURCE_DATE_EPOCH=946684800 "$@"; }
run kvamake build --quiet show.toml -o packaged.kvasaver || fail "kvamake build (Linux) failed"
run kvamake build --quiet show.toml -o packaged.scr || fail "kvamake build -o packaged.scr failed"
cmp -s -n "$(stat -c %s /usr/libexec/kvasaver/kvasaver)" packaged.kvasaver /usr/libexec/kvasaver/kvasaver \
  || fail "the Linux saver is not built on the installed player"
# (a Windows saver's player copy carries the show's title and the saver's
# checksum: it is the one built on the installed player named outright)
run kvamake build --quiet show.toml -o named.scr --player /usr/libexec/kvasaver/kvasaver.scr \
  || fail "kvamake build --player /usr/libexec/kvasaver/kvasaver.scr failed"
[ "$(head -c 2 packaged.scr)" = MZ ] && cmp -s packaged.scr named.scr \
  || fail "the Windows saver is not built on the installed player"
for s in packaged.kvasaver packaged.scr; do
  run kvamake info --json "$s" | grep -q '"loads": true' || fail "kvamake info: $s does not load"
done
run kvamake render packaged.kvasaver --at 1 -o frames/ >/dev/null || fail "kvamake render failed"
corner=$(convert frames/frame-1000.png -format '%[pixel:p{0,0}]' info:)
case "$corner" in "srgb(32,48,64)" | "rgb(32,48,64)") ;; *) fail "the rendered frame's corner is $corner, not the background #203040" ;; esac
convert frames/frame-1000.png -unique-colors txt:- | grep -q "#FFFF00" || fail "the rendered frame has no yellow text"
run kvamake --help >/dev/null || fail "kvamake --help failed"
if command -v man >/dev/null; then
  [ "$(man -w kvamake 2>/dev/null)" = /usr/share/man/man1/kvamake.1 ] || fail "man -w kvamake does not find the packaged page"
fi
bash -n /usr/share/bash-completion/completions/kvamake || fail "the packaged bash completion does not parse"
cd /

# Purged: every file and every folder it made is gone.
dpkg -L kvasaver >"$work/listed"
apt purge kvasaver >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "apt-get purge failed"; }
rm -f "$marker"
installed && fail "the package is still installed after apt-get purge"
dpkg-query -W -f='${Status}' kvasaver 2>/dev/null | grep -q "config-files" && fail "purge left the package's configuration"
while read -r path; do
  [ -d "$path" ] && continue
  if [ -e "$path" ] || [ -L "$path" ]; then fail "purge left $path behind"; fi
done <"$work/listed"
for d in "${new_dirs[@]}"; do
  [ ! -e "$d" ] || fail "purge left the folder $d, which the package made"
done

took_ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "debian_test: $(basename "$deb") ($size bytes, $(wc -l <"$work/contents") paths) built, installed with apt-get," \
     "used from an empty folder and purged without a trace in $((took_ms / 1000)).$((took_ms % 1000 / 100)) s"
