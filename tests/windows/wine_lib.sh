# Shared by the tests that run the Windows saver under Wine (sourced):
# the Wine environment, tool checks, counted failures and bounded waits.

# The headless Wine every test uses: a 32-bit prefix of its own, quiet.
kva_wine_env() {
  export WINEDEBUG=-all
  export WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/kva-wineprefix-$(id -u)}"
  export WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
}

# Skips the test (exit code 77) when one of the tools is missing: kva_need NAME TOOL...
kva_need() {
  local who=$1 tool
  shift
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "$who: $tool is not installed; skipped"
      exit 77
    fi
  done
}

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Waits up to $1 seconds for process $2; sets 'rc' to its exit code, or to
# "timeout" (after killing it).
wait_for() {
  local limit=$1 pid=$2 waited=0
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt $((limit * 10)) ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rc=timeout
  else
    rc=0
    wait "$pid" || rc=$?
  fi
}
