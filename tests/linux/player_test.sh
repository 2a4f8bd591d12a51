#!/usr/bin/env bash
# The Linux player's own command line and endings, under Xvfb: --help,
# --version and the exit codes; SIGTERM, SIGINT and SIGHUP end it within a
# second in every mode (headless with a tune playing, its own window, full
# screen, the information dialog, the preview, another program's window),
# leaving no temporary file; a destroyed host window, or the death of the
# program that started it, ends it too.
#   tests/linux/player_test.sh KVASAVER KVAMAKE XTOOL DEMO_MEDIA_DIR
# Exit code 77 (skipped) without Xvfb.
set -euo pipefail
# These check behaviour; in the sanitizer build the desktop libraries' own
# allocations at exit (D-Bus, X) would read as leaks of the programs run.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

if [ "${1:-}" != "--inside" ]; then
  command -v xvfb-run >/dev/null || { echo "player_test: Xvfb is not installed; skipped"; exit 77; }
  exec "$(dirname "$0")/../../scripts/with-x" -s "-screen 0 640x480x24" "$0" --inside "$@"
fi
shift
player="$(realpath "$1")" kvamake="$(realpath "$2")" xtool="$(realpath "$3")" media="$(realpath "$4")"
# The players' private directories go under $TMPDIR, where the checks below
# look for them (with a runtime directory of ours they would go there).
unset XDG_RUNTIME_DIR
work="$(mktemp -d)"
helpers=()
trap 'for p in "${helpers[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

. "$(dirname "$0")/show.sh"
saver="$work/saver"
build_saver "$work" saver

# The player alone carries no show and says so, in every mode.
for args in "" "/s" "-root" "/c"; do
  rc=0
  # shellcheck disable=SC2086
  KVA_DISPLAY=headless "$player" $args >"$work/out" 2>"$work/err" || rc=$?
  [ "$rc" = 1 ] && [ "$(wc -l <"$work/err")" = 1 ] && grep -q "^kvasaver: this is the player alone, it carries no show; 'kvamake build" "$work/err" ||
    fail "the bare player '$args': exit $rc, said: $(cat "$work/err")"
done

# The command line: {arguments, exit code, where the usage goes}.
while IFS='|' read -r args want where; do
  rc=0
  # shellcheck disable=SC2086
  "$saver" $args >"$work/out" 2>"$work/err" || rc=$?
  [ "$rc" = "$want" ] || fail "'$args': exit code $rc, expected $want"
  case "$where" in
    # The saver is named as it was started ("saver" here).
    stdout) grep -q '^Usage: saver ' "$work/out" && [ ! -s "$work/err" ] || fail "'$args': no usage on stdout alone" ;;
    stderr) [ "$(wc -l <"$work/err")" = 2 ] && grep -q "^Try 'saver --help'" "$work/err" && [ ! -s "$work/out" ] ||
              fail "'$args': not the error and the pointer to --help on stderr alone: $(cat "$work/err")" ;;
    version) grep -qx 'kvasaver [0-9.]*' "$work/out" || fail "'$args': no version line" ;;
    silent) [ ! -s "$work/out" ] && [ ! -s "$work/err" ] || fail "'$args': said something" ;;
  esac
done <<'CASES'
--help|0|stdout
-h|0|stdout
-help|0|stdout
--version|0|version
--bogus|2|stderr
-window-id|2|stderr
-window-id 0xZZ|2|stderr
--depth 7|2|stderr
--screen 0x10|2|stderr
/x|1|silent
CASES

# Starts the saver with its arguments and environment, waits until it
# runs (and, headless, until its tune has its temporary file), sends the
# signal and measures how long it takes to end.
end_by_signal() {
  local sig=$1 label=$2
  shift 2
  mkdir -p "$work/tmp"
  env TMPDIR="$work/tmp" "$@" &
  local pid=$!
  sleep 1.5
  if ! kill -0 "$pid" 2>/dev/null; then
    fail "$label: ended by itself"
    return
  fi
  local t0 t1
  t0=$(date +%s%N)
  kill -s "$sig" "$pid"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
  t1=$(date +%s%N)
  if kill -0 "$pid" 2>/dev/null; then
    fail "$label: still running 1 s after $sig"
    kill -9 "$pid"
  else
    echo "$label: ended $(( (t1 - t0) / 1000000 )) ms after $sig"
  fi
  wait "$pid" 2>/dev/null || true
  local left
  left="$(ls -A "$work/tmp")"
  [ -z "$left" ] || fail "$label: temporary files left: $left"
  rm -rf "$work/tmp"
}

# Headless, the tune's temporary file is there while it plays.
probe_tmp() {
  mkdir -p "$work/probe"
  env TMPDIR="$work/probe" KVA_DISPLAY=headless KVA_AUDIO=headless "$saver" /s &
  local pid=$!
  sleep 1
  ls "$work/probe" | grep -q . || fail "headless: the tune has no temporary file to clean up"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  rm -rf "$work/probe"
}
probe_tmp

for sig in TERM INT HUP USR2 ALRM; do
  end_by_signal "$sig" "headless /s" env KVA_DISPLAY=headless KVA_AUDIO=headless "$saver" /s
done

# SIGPIPE changes nothing; SIGUSR1 (XSecureLock's reset) starts the show
# again in the same process, with a private directory of its own again;
# SIGTERM then ends it as ever.
restart_by_signal() {
  mkdir -p "$work/tmp"
  env TMPDIR="$work/tmp" KVA_DISPLAY=headless KVA_AUDIO=headless "$saver" /s &
  local pid=$!
  sleep 1.5
  local before
  before="$(ls "$work/tmp")"
  kill -s PIPE "$pid"
  sleep 0.3
  kill -0 "$pid" 2>/dev/null || fail "SIGPIPE ended the saver"
  kill -s USR1 "$pid"
  local after=""
  for _ in $(seq 50); do
    after="$(ls "$work/tmp")"
    [ -n "$after" ] && [ "$after" != "$before" ] && break
    sleep 0.1
  done
  if ! kill -0 "$pid" 2>/dev/null; then
    fail "SIGUSR1 ended the saver instead of starting it again"
  elif [ -z "$after" ] || [ "$after" = "$before" ]; then
    fail "SIGUSR1: no new run (private directory before: '$before', after: '$after')"
  else
    [ "$(readlink "/proc/$pid/exe")" = "$(readlink -f "$saver")" ] || fail "SIGUSR1: process $pid runs something else"
    echo "SIGUSR1: the show started again in process $pid ($before -> $after)"
  fi
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
  kill -0 "$pid" 2>/dev/null && { fail "still running 1 s after SIGTERM following a restart"; kill -9 "$pid"; }
  wait "$pid" 2>/dev/null || true
  [ -z "$(ls -A "$work/tmp")" ] || fail "temporary files left after a restart: $(ls -A "$work/tmp")"
  rm -rf "$work/tmp"
}
restart_by_signal
end_by_signal TERM "own window" "$saver" --mute
end_by_signal TERM "full screen" "$saver" --mute /s
end_by_signal TERM "information dialog" "$saver" /c
end_by_signal TERM "preview" "$saver" /p 1234
mkfifo "$work/hold"
"$xtool" window 320x240 <"$work/hold" >"$work/window-id" &
helpers+=($!)
exec 4>"$work/hold"  # the window lives while this stays open
sleep 0.5
wid="$(cat "$work/window-id")"
end_by_signal TERM "in window $wid" "$saver" -window-id "$wid" --mute
end_by_signal INT "XSCREENSAVER_WINDOW" env XSCREENSAVER_WINDOW="$wid" "$saver" --mute

# The host destroys its window: the saver ends by itself.
coproc host { "$xtool" window 200x150; }
read -r wid2 <&"${host[0]}"
helpers+=("$host_PID")
mkdir -p "$work/tmp"
TMPDIR="$work/tmp" "$saver" -window-id "$wid2" --mute &
pid=$!
sleep 1.5
echo destroy >&"${host[1]}"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
if kill -0 "$pid" 2>/dev/null; then
  fail "still running 1 s after its window was destroyed"
  kill -9 "$pid"
fi
wait "$pid" 2>/dev/null || true
[ -z "$(ls -A "$work/tmp")" ] || fail "temporary files left after the window went"

# The program that started a hack dies without a word: the hack ends too.
mkdir -p "$work/tmp"
TMPDIR="$work/tmp" bash -c '"$1" -window-id "$2" --mute & echo $! >"$3"; wait' _ "$saver" "$wid" "$work/hack-pid" &
launcher=$!
sleep 1.5
kill -9 "$launcher"
pid="$(cat "$work/hack-pid")"
# Orphaned, it may stay a zombie (nobody collects it here): that is ended.
alive() { [ -e "/proc/$1" ] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }
for _ in $(seq 100); do alive "$pid" || break; sleep 0.01; done
if alive "$pid"; then
  fail "still running 1 s after the program that started it died"
  kill -9 "$pid"
fi
[ -z "$(ls -A "$work/tmp")" ] || fail "temporary files left after the launcher died"
rm -rf "$work/tmp"
exec 4>&-

# A display that is set but does not answer (a stopped X server): kvamake
# play gives up after 5 s and says why; the player plays headless instead.
Xvfb -displayfd 5 -screen 0 320x240x24 5>"$work/frozen" 2>/dev/null &
frozen=$!
helpers+=("$frozen")
for _ in $(seq 50); do [ -s "$work/frozen" ] && break; sleep 0.1; done
kill -STOP "$frozen"
t0=$(date +%s)
rc=0
DISPLAY=":$(cat "$work/frozen")" timeout 20 "$kvamake" play "$saver" 2>"$work/err" || rc=$?
t1=$(date +%s)
[ "$rc" = 1 ] || fail "kvamake play on a stopped display: exit code $rc, expected 1"
[ $((t1 - t0)) -le 8 ] || fail "kvamake play on a stopped display took $((t1 - t0)) s"
grep -q "did not answer within 5 s" "$work/err" || fail "kvamake play on a stopped display: $(cat "$work/err")"
kill -CONT "$frozen"

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "player_test: command line, signals in every mode and a lost window behave"
