#!/usr/bin/env bash
# The installed tools carry no path of the build: `cmake --install --strip`
# into a folder outside the tree, no source or build path in the programs'
# strings, and kvamake finds the player installed relative to itself, also
# after the whole prefix is moved; without it, it names no build folder.
#   tests/package/paths_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build="$(realpath "${1:?usage: paths_test.sh BUILD_DIR SOURCE_DIR}")"
source_dir="$(realpath "${2:?usage: paths_test.sh BUILD_DIR SOURCE_DIR}")"
fail() { echo "paths_test: $*" >&2; exit 1; }
command -v strings >/dev/null || { echo "paths_test: strings (binutils) is not installed; skipped"; exit 77; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" --strip >/dev/null
for f in bin/kvamake libexec/kvasaver/kvasaver; do
  [ -x "$work/prefix/$f" ] || fail "cmake --install did not install $f"
  for p in "$source_dir" "$build"; do
    if strings "$work/prefix/$f" | grep -qF "$p"; then
      fail "the installed $f names the build path $p: $(strings "$work/prefix/$f" | grep -F "$p" | head -1)"
    fi
  done
done

printf 'title = "Paths"\n\n[[block]]\nkind = "text"\ntext = "Paths"\nduration = 0\n' >"$work/show.toml"
build_with() {  # PREFIX OUT: kvamake of PREFIX, run from outside the tree with nothing set
  (cd "$work" && env -i PATH=/usr/bin:/bin "$1/bin/kvamake" build --quiet show.toml -o "$2")
}
for prefix in "$work/prefix" "$work/moved"; do
  [ "$prefix" = "$work/prefix" ] || mv "$work/prefix" "$prefix"
  build_with "$prefix" "$work/out.kvasaver" || fail "the kvamake installed in $prefix did not build a saver"
  player="$prefix/libexec/kvasaver/kvasaver"
  cmp -s -n "$(stat -c %s "$player")" "$work/out.kvasaver" "$player" \
    || fail "the kvamake in $prefix did not build on the player installed beside it"
done

rm "$work/moved/libexec/kvasaver/kvasaver"
if build_with "$work/moved" "$work/none.kvasaver" 2>"$work/err"; then
  fail "kvamake built a saver with no installed player (on a player of the build?)"
fi
grep -q "no linux player" "$work/err" || fail "no player: unexpected message: $(cat "$work/err")"
if grep -qF "$build" "$work/err"; then fail "without an installed player kvamake looked in the build tree: $(cat "$work/err")"; fi
echo "paths_test: no build path in the installed programs; kvamake finds its player relative to itself, also moved"
