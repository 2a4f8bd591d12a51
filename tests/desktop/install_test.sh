#!/usr/bin/env bash
# cmake --install, then kvamake install of a built saver for a user: the real
# xscreensaver daemon (in a virtual X server) runs it as the first hack of its
# list with --root, ends it on deactivation, and kvamake uninstall gives the
# user's ~/.xscreensaver back byte for byte. Then the daemon's settings dialog
# rewrites the file after a change (wrapping our long command over several
# lines): uninstall still takes our entry out, and install adds exactly one.
#   tests/desktop/install_test.sh BUILD_DIR
# Exit code 77 (skipped) without xscreensaver or Xvfb. xscreensaver runs no
# hack as root, so as root the user's part runs as "nobody".
set -euo pipefail

if [ "${1:-}" != "--inside" ] && [ "${1:-}" != "--user" ]; then
  build="$(realpath "${1:?usage: install_test.sh BUILD_DIR}")"
  for tool in xscreensaver xscreensaver-command xscreensaver-settings xdotool Xvfb pgrep; do
    if ! command -v "$tool" >/dev/null; then
      echo "install_test: $tool is not installed; skipped"
      exit 77
    fi
  done
  exec "$(dirname "$0")/../../scripts/with-x" -s "-screen 0 640x480x24" "$0" --inside "$build"
fi

if [ "$1" = "--inside" ] && [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null || { echo "install_test: as root it needs setpriv; skipped"; exit 77; }
  work="$(mktemp -d)"
  chmod 755 "$work"
  trap 'rm -rf "$work"' EXIT
  cmake --install "$2" --prefix "$work/prefix" >/dev/null
  cp "$XAUTHORITY" "$work/Xauthority"
  mkdir -m 700 "$work/runtime"
  chown -R nobody:nogroup "$work"
  XAUTHORITY="$work/Xauthority" XDG_RUNTIME_DIR="$work/runtime" \
    setpriv --reuid=nobody --regid=nogroup --clear-groups "$0" --user "$work"
  exit $?
fi

# Under an X display libdbus keeps an allocation that leak-checking builds
# report as kvamake's; it is the library's, not ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

if [ "$1" = "--user" ]; then
  work="$2"
else
  work="$(mktemp -d)"
  cmake --install "$2" --prefix "$work/prefix" >/dev/null
fi
daemon=""
cleanup() {
  [ -n "$daemon" ] && kill "$daemon" 2>/dev/null || true
  pkill -f "$work/" 2>/dev/null || true
  # As "nobody" the folder is root's to remove (its parent may not be ours).
  [ "$mode" = "--user" ] || rm -rf "$work"
}
mode="$1"
trap cleanup EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

# The tools as cmake --install put them, in a prefix of our own.
kvamake="$work/prefix/bin/kvamake"
[ -x "$work/prefix/libexec/kvasaver/kvasaver" ] || fail "no player installed in libexec/kvasaver"
for f in share/man/man1/kvamake.1 share/bash-completion/completions/kvamake \
         share/zsh/vendor-completions/_kvamake share/fish/vendor_completions.d/kvamake.fish \
         share/doc/kvasaver/LICENSE share/doc/kvasaver/THIRD-PARTY.md; do
  [ -s "$work/prefix/$f" ] || fail "cmake --install did not install $f"
done
bash -n "$work/prefix/share/bash-completion/completions/kvamake" || fail "the bash completion does not parse"

cat >"$work/show.toml" <<'TOML'
title = "Holiday"
description = "A test show."
background = "#203040"

[[block]]
kind = "text"
text = "Holiday"
colour = "#FFFFFF"
size = 40
duration = 0
TOML
KVAMAKE_PLAYER_DIR=/nonexistent "$kvamake" build --quiet "$work/show.toml" -o "$work/holiday.kvasaver"

export HOME="$work/home"
mkdir -p "$HOME"
# The user's own settings: one hack, run on its own, and a comment.
printf '# my settings\ntimeout:\t0:10:00\nmode:\t\tone\nselected:\t0\nprograms:\t\t\t\t\t\t\\\n\t\t\t\tmaze --root\t\t\t\t    \\n\n\n' \
  >"$HOME/.xscreensaver"
cp "$HOME/.xscreensaver" "$work/before"

"$kvamake" install "$work/holiday.kvasaver" >"$work/install.out"
grep -q "XSECURELOCK_SAVER=$HOME/.local/share/kvasaver/savers/holiday" "$work/install.out" \
  || fail "install did not print the XSecureLock line"
hack="$HOME/.local/share/kvasaver/savers/holiday"

running() { pgrep -f "^$hack --root" >/dev/null; }

xscreensaver -no-splash >"$work/daemon.log" 2>&1 &
daemon=$!
for _ in $(seq 300); do
  xscreensaver-command -time >/dev/null 2>&1 && break
  sleep 0.2
done
xscreensaver-command -select 1 >/dev/null || fail "the daemon did not take -select"
for _ in $(seq 50); do running && break; sleep 0.2; done
running || { cat "$work/daemon.log" >&2; fail "the daemon did not start the installed saver"; }
sleep 1
running || fail "the saver ended by itself under the daemon"

# On a loaded machine the saver's end can take a while: allow 10 s, and
# say how long it took.
xscreensaver-command -deactivate >/dev/null
started=$(date +%s%N)
for _ in $(seq 100); do running || break; sleep 0.1; done
running && fail "the saver was still running 10 s after deactivation"
echo "the saver ended $(( ($(date +%s%N) - started) / 1000000 )) ms after deactivation"
kill "$daemon"; wait "$daemon" 2>/dev/null || true; daemon=""

"$kvamake" uninstall holiday >/dev/null
cmp -s "$HOME/.xscreensaver" "$work/before" || fail "~/.xscreensaver differs after install and uninstall"
[ ! -e "$hack" ] || fail "uninstall left the saver behind"

# The settings dialog, as a user changes the selected hack in it: it writes
# the whole file back in its own layout.
"$kvamake" install "$work/holiday.kvasaver" >/dev/null
entries() { grep -c "savers/holiday" "$HOME/.xscreensaver" || true; }
xscreensaver-settings >"$work/settings.log" 2>&1 &
settings=$!
rewritten=""
for _ in $(seq 100); do
  if xdotool search --onlyvisible --name "^XScreenSaver" >/dev/null 2>&1; then
    xdotool mousemove 100 200 click 1 key Down >/dev/null 2>&1 || true
  fi
  if grep -q "^# Written by xscreensaver-settings" "$HOME/.xscreensaver"; then rewritten=yes; break; fi
  sleep 0.2
done
sleep 0.5  # the dialog may write the file more than once
kill "$settings" 2>/dev/null || true
wait "$settings" 2>/dev/null || true
[ -n "$rewritten" ] || { cat "$work/settings.log" >&2; fail "the settings dialog did not rewrite ~/.xscreensaver"; }
grep -q 'savers/holiday[[:space:]]*\\$' "$HOME/.xscreensaver" \
  || fail "the settings dialog did not wrap our entry (the test no longer sees the layout it is about)"
cp "$HOME/.xscreensaver" "$work/rewritten"
"$kvamake" uninstall holiday >/dev/null
[ "$(entries)" = 0 ] || fail "uninstall left the entry the settings dialog rewrote"
grep -q "^[[:space:]]*--root" "$HOME/.xscreensaver" && fail "uninstall left a piece of the wrapped entry"
[ "$(grep -c 'maze --root' "$HOME/.xscreensaver")" = "$(grep -c 'maze --root' "$work/rewritten")" ] \
  || fail "uninstall took out another entry"
cp "$work/rewritten" "$HOME/.xscreensaver"
"$kvamake" install "$work/holiday.kvasaver" >"$work/install.out"
grep -q "already lists" "$work/install.out" || fail "install after the rewrite did not see our entry"
[ "$(entries)" = 1 ] || fail "install after the rewrite made a second entry"
"$kvamake" uninstall holiday >/dev/null
"$kvamake" install "$work/holiday.kvasaver" >/dev/null
[ "$(entries)" = 1 ] || fail "install after uninstall listed the saver $(entries) times"
echo "install_test: installed, run by the daemon as hack 1, ended on deactivation, uninstalled byte for byte;" \
  "after the settings dialog's rewrite uninstalled cleanly and installed once"
