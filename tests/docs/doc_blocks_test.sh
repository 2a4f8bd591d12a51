#!/usr/bin/env bash
# Runs every command block of the README and docs/*.md, in the order written,
# in a temporary folder holding the inputs the blocks name, with the built
# kvamake and kvasaver first in PATH, so that the documents cannot drift from
# the tools. A command block is fenced as ```sh; one that cannot run here
# says why in its info string (```sh not-run: installs into the system) and
# is listed as not run; ```sh needs-windows-player runs only where the
# Windows build has made its player (signing wants a real PE image). A block
# of commands fenced otherwise, or indented, is an error, so that none is
# left out unnoticed.
#   tests/docs/doc_blocks_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
shopt -s nullglob
src="$(realpath "${1:?usage: doc_blocks_test.sh SOURCE_DIR BUILD_DIR}")"
build="$(realpath "${2:?usage: doc_blocks_test.sh SOURCE_DIR BUILD_DIR}")"
kvamake="$build/src/tools/kvamake/kvamake"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
command -v convert >/dev/null || { echo "doc_blocks_test: ImageMagick is not installed; skipped"; exit 77; }
failed=0

# The blocks of FILE: each ```sh block into $2/NNN.sh, with "LINE<TAB>INFO"
# in $2/NNN.at (LINE: the block's first command line); a block of commands
# in another fence or indented goes to $2/unmarked as "LINE".
extract() {
  awk -v out="$2" '
    function command(line) {
      return line ~ /^[ \t]*(kvamake|kvasaver|cmake|ctest|mkdir|cp|osslsigncode|signtool|sudo|apt-get|man)( |$)/ ||
             line ~ /^[ \t]*(\.\/scripts\/|bench\/|[A-Z_]+=[^ ]* )/
    }
    BEGIN { n = 0; fence = 0; blank = 1; start = 0 }
    fence == 0 && /^```/ {
      fence = 1; info = substr($0, 4); start = FNR + 1; body = ""; flagged = 0
      sh = (info ~ /^sh([ \t]|$)/)
      if (sh) { n++; name = sprintf("%s/%03d", out, n) }
      next
    }
    fence == 1 && /^```/ {
      fence = 0
      if (sh) { printf "%s", body > (name ".sh"); close(name ".sh"); printf "%d\t%s\n", start, info > (name ".at"); close(name ".at") }
      next
    }
    fence == 1 { if (sh) body = body $0 "\n"; else if (!flagged && command($0)) { print FNR >> (out "/unmarked"); flagged = 1 }; next }
    /^    / && (blank || indented) {
      if (!indented) { indented = FNR; told = 0 }
      if (!told && command(substr($0, 5))) { print indented >> (out "/unmarked"); told = 1 }
      next
    }
    { blank = ($0 ~ /^[ \t]*$/); if (!blank) indented = 0 }
  ' "$1"
}

# The inputs the documents name, made afresh for each document: a folder of
# photos and music, the example applets, a built Linux saver, a signing key.
make_inputs() {
  local dir="$1" home="$1/home"
  mkdir -p "$home/Pictures/Holiday"
  for i in 1 2 3; do
    convert -size 640x480 "plasma:fractal" -seed "$i" "$home/Pictures/Holiday/photo$i.jpg" 2>/dev/null ||
      convert -size 640x480 "xc:rgb($((i * 60)),90,140)" "$home/Pictures/Holiday/photo$i.jpg"
  done
  cp "$src/examples/demo/media/chime.wav" "$home/Pictures/Holiday/"
  cp "$src/examples/applets/clock.kva" "$src/examples/applets/logo.kva" "$src/examples/demo/media/logo.png" "$dir/"
  ln -s "$src/examples" "$dir/examples"
  mkdir -p "$dir/build" && ln -s "$build" "$dir/build/release"
  HOME="$home" "$kvamake" build -q "$home/Pictures/Holiday" -o "$dir/holiday.kvasaver" --effects classic >/dev/null 2>&1
  openssl req -x509 -newkey rsa:2048 -nodes -subj "/CN=KVA Demo" -days 2 -keyout "$dir/key.pem" -out "$dir/cert.pem" \
    >/dev/null 2>&1
}

# A Windows player for NAME.scr: the Windows build's when it is there, else a
# stand-in image (the blocks exercise kvamake, not the Windows player).
players="$work/players"
mkdir -p "$players"
if ! grep -q "KVAMAKE_WINDOWS_PLAYER_DIR:PATH=.*" "$build/CMakeCache.txt" ||
   [ ! -f "$(sed -n 's/^KVAMAKE_WINDOWS_PLAYER_DIR:PATH=//p' "$build/CMakeCache.txt")/kvasaver.scr" ]; then
  printf 'MZ stand-in for the Windows player' >"$players/kvasaver.scr"
  export KVAMAKE_PLAYER_DIR="$players"
fi

ran=0 skipped=0
for doc in "$src/README.md" "$src"/docs/*.md; do
  name="${doc#"$src"/}"
  blocks="$work/blocks/$name"
  dir="$work/run/$name"
  mkdir -p "$blocks" "$dir"
  extract "$doc" "$blocks"
  if [ -f "$blocks/unmarked" ]; then
    while read -r line; do
      echo "$name:$line: a block of commands not fenced as \`\`\`sh (or \`\`\`sh not-run: WHY)" >&2
      failed=1
    done <"$blocks/unmarked"
  fi
  compgen -G "$blocks/*.sh" >/dev/null || continue
  make_inputs "$dir"
  for block in "$blocks"/*.sh; do
    IFS=$'\t' read -r line info <"${block%.sh}.at"
    if [[ "$info" =~ not-run:[[:space:]]*(.*) ]]; then
      echo "$name:$line: not run here: ${BASH_REMATCH[1]}"
      skipped=$((skipped + 1))
      continue
    fi
    if [[ "$info" =~ needs-windows-player ]] && [ -n "${KVAMAKE_PLAYER_DIR:-}" ]; then
      echo "$name:$line: not run here: needs the Windows player, which the Windows tree beside this one has not built"
      skipped=$((skipped + 1))
      continue
    fi
    [[ "$info" =~ ^sh([[:space:]]+needs-windows-player)?[[:space:]]*$ ]] || { echo "$name:$line: unknown info string '$info'" >&2; failed=1; continue; }
    ran=$((ran + 1))
    # Each command of the block in turn; the first that fails is named by its line.
    (
      cd "$dir" && export HOME="$dir/home" PATH="$(dirname "$kvamake"):$build/src:$PATH" KVA_DISPLAY=headless KVA_AUDIO=headless
      printf 'trap '\''echo $((LINENO - 1)) >"%s"'\'' ERR\n' "$work/at" >"$work/run.sh"
      cat "$block" >>"$work/run.sh"
      bash -e -o pipefail "$work/run.sh" >"$work/out" 2>&1
    )
    status=$?
    if [ "$status" -ne 0 ]; then
      at=$(cat "$work/at" 2>/dev/null || echo 0)
      echo "$name:$((line + at - 1)): the command failed (exit $status): $(sed -n "${at}p" "$block")" >&2
      sed 's/^/    /' "$work/out" | tail -20 >&2
      failed=1
    fi
    rm -f "$work/at"
  done
done
echo "doc_blocks_test: $ran blocks run, $skipped not run here"
exit "$failed"
