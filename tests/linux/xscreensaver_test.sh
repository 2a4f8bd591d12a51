#!/usr/bin/env bash
# The Linux saver as a hack of the real xscreensaver daemon, under Xvfb: a
# throw-away ~/.xscreensaver lists it as the only hack; activating the
# daemon shows it on the screen exactly as 'kvamake render' draws the same
# moment; deactivating ends it within a second (of the daemon's graphics
# process going) with no process and no temporary file left; then CYCLES
# blank/unblank cycles leave no process.
#   tests/linux/xscreensaver_test.sh KVASAVER KVAMAKE XTOOL DEMO_MEDIA_DIR CYCLES
# Exit code 77 (skipped) without xscreensaver or Xvfb.
set -euo pipefail
# These check behaviour; in the sanitizer build the desktop libraries' own
# allocations at exit (D-Bus, X) would read as leaks of the programs run.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

if [ "${1:-}" != "--inside" ]; then
  for tool in xscreensaver xscreensaver-command Xvfb; do
    command -v "$tool" >/dev/null || { echo "xscreensaver_test: $tool is not installed; skipped"; exit 77; }
  done
  exec "$(dirname "$0")/../../scripts/with-x" -s "-screen 0 640x480x24" "$0" --inside "$@"
fi
shift
player="$(realpath "$1")" kvamake="$(realpath "$2")" xtool="$(realpath "$3")" media="$(realpath "$4")"
cycles="${5:-5}"

work="$(mktemp -d)"
daemon=""
cleanup() {
  [ -n "$daemon" ] && kill "$daemon" 2>/dev/null || true
  [ -n "${saver:-}" ] && pkill -f "^$saver( |\$)" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The daemon does not start hacks for root: it then runs as 'nobody', with
# a copy of the X authority it can read.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  cp "${XAUTHORITY:?}" "$work/xauth"
  export XAUTHORITY="$work/xauth"
  chown nobody "$work/xauth"
fi
# The saver's private directory goes under $TMPDIR, where the checks below
# look for it (with a runtime directory of ours it would go there).
unset XDG_RUNTIME_DIR
chmod 755 "$work"
mkdir -m 1777 "$work/home" "$work/tmp"

. "$(dirname "$0")/show.sh"
saver="$work/kvatest-saver"
build_saver "$work" kvatest-saver
"$kvamake" render "$saver" --at 3 --size 640x480 -o "$work/render" >/dev/null

cat >"$work/home/.xscreensaver" <<EOF2
mode: one
selected: 0
timeout: 0:30:00
lock: False
fade: False
unfade: False
splash: False
programs: $saver -root --mute
EOF2
chmod 644 "$work/home/.xscreensaver"

HOME="$work/home" TMPDIR="$work/tmp" "${as_user[@]}" xscreensaver -no-splash ${KVA_DEBUG_HACK:+-verbose} >"$work/daemon.log" 2>&1 &
daemon=$!
up=0
for _ in $(seq 600); do
  if xscreensaver-command -version >/dev/null 2>&1; then up=1; break; fi
  sleep 0.1
done
if [ "$up" = 0 ]; then
  fail "the daemon did not come up within 60 s"
  cat "$work/daemon.log"
  exit 1
fi

# This test's saver processes, by their full path (other runs' savers of the
# same name are not ours); one that has ended but whose parent has not
# collected it yet has no command line left and does not count.
own_savers() { pgrep -f "^$saver( |\$)" || true; }
hack_runs() { [ -n "$(own_savers)" ]; }

# Waits up to $1 tenths of a second for the hack to be running (want=1) or
# gone (want=0); true when it got there.
wait_hack() {
  local limit=$1 want=$2
  for _ in $(seq "$limit"); do
    if hack_runs; then [ "$want" = 1 ] && return 0
    else [ "$want" = 0 ] && return 0; fi
    sleep 0.1
  done
  return 1
}

# After a deactivation: true when the saver is gone within 1 s of the
# daemon's stopping it. The daemon stops its graphics process, which sends
# the saver SIGTERM and exits; on a loaded machine the daemon may take its
# time over that, so the second counts from that process's end (5 s at most).
saver_ends() {
  local launcher
  launcher=""
  local first
  first="$(own_savers | head -n 1)"
  [ -n "$first" ] && launcher="$(ps -o ppid= -p "$first" | tr -d ' ')"
  for _ in $(seq 50); do
    hack_runs || return 0
    [ -n "$launcher" ] && [ "$launcher" != 1 ] && kill -0 "$launcher" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$launcher" ] && kill -0 "$launcher" 2>/dev/null; then
    echo "note: the daemon's graphics process $launcher did not end within 5 s of the deactivation"
  fi
  wait_hack 10 0
}

# Activates the daemon and waits up to 10 s for the saver to run, asking
# again every 2 s (a daemon busy on a loaded machine may miss the request).
# A daemon that reports itself active with no saver running (seen once in
# many hundred cycles on a loaded 2-core machine, its log saying nothing of
# the saver) is deactivated and asked again, once, and says so.
activate() {
  local round
  for round in 1 2; do
    for _ in 1 2 3 4 5; do
      xscreensaver-command -activate >/dev/null 2>&1 || true
      wait_hack 20 1 && return 0
    done
    [ "$round" = 1 ] || break
    echo "note: the daemon is active but started no saver in 10 s; deactivating it and asking again"
    tail -5 "$work/daemon.log"
    xscreensaver-command -deactivate >/dev/null 2>&1 || true
    sleep 1
  done
  return 1
}

# What a saver that did not end is doing (with KVA_DEBUG_HACK=1: its stacks).
describe_hack() {
  local p
  for p in $(own_savers); do
    grep -E '^(State|SigBlk|SigCgt)' "/proc/$p/status" || true
    local pp
    pp="$(ps -o ppid= -p "$p" | tr -d ' ')"
    ps -o pid,ppid,stat,etime,wchan:25,cmd -p "$p" -p "$pp" || true
    if [ -n "${KVA_DEBUG_HACK:-}" ]; then
      grep -E '^(SigPnd|ShdPnd|SigBlk|SigCgt)' "/proc/$pp/status" || true
      gdb -p "$pp" -batch -ex "bt" 2>/dev/null | grep -E '^#' | head -12
      grep -v '^xscreensaver-gfx: ..:..:..:  ' "$work/daemon.log" | tail -25
      gdb -p "$p" -batch -ex "thread apply all bt" 2>/dev/null | grep -E '^#|^Thread' | grep -v libgomp | grep -v -E 'start_thread|clone3' | tail -60
    fi
  done
}

if ! activate; then
  fail "the daemon did not start the saver"
  cat "$work/daemon.log"
  exit 1
fi
sleep 3
if ls "$work/tmp" | grep -q .; then :; else fail "no temporary file while the tune plays"; fi
"$xtool" snap "$work/screen.png"
if ! diff_text="$("$xtool" same "$work/screen.png" "$work/render/frame-3000.png")"; then
  fail "the screen is not the rendered frame: $diff_text"
fi
xscreensaver-command -deactivate >/dev/null || true
saver_ends || fail "the saver still runs 1 s after deactivation"
leftover="$(ls -A "$work/tmp")"
[ -z "$leftover" ] || fail "temporary files left: $leftover"

for i in $(seq "$cycles"); do
  activate || { fail "cycle $i: the saver did not start"; break; }
  sleep 0.5
  xscreensaver-command -deactivate >/dev/null || true
  saver_ends || { fail "cycle $i: the saver still runs 1 s after deactivation"; describe_hack; break; }
done
sleep 0.5
hack_runs && fail "a saver process is left after $cycles cycles"
leftover="$(ls -A "$work/tmp")"
[ -z "$leftover" ] || fail "temporary files left after the cycles: $leftover"

# The saver says nothing while all is well; what it said (the daemon passes
# its hacks' stderr on) is a failure of its own.
said="$(grep -E '^(kva|kvasaver|kvatest-saver):' "$work/daemon.log" || true)"
[ -z "$said" ] || fail "the saver said: $said"

if [ "$failures" -gt 0 ]; then
  tail -20 "$work/daemon.log"
  exit 1
fi
echo "xscreensaver_test: shown as rendered, ended on deactivation, $cycles cycles clean"
