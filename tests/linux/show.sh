# Sourced by the Linux player's tests: build_saver DIR NAME makes DIR/NAME,
# a saver whose show plays a MIDI tune (a temporary file while it plays,
# silent with --mute) and then shows a picture that stays still for a
# minute after it appeared at once. Needs $player, $kvamake and $media.
build_saver() {
  local dir=$1 name=$2
  cp "$media/waltz.mid" "$media/ball.png" "$dir/"
  cat >"$dir/show.toml" <<'TOML'
title = "Hack check"
description = "A tune and a still picture."
background = "#203040"

[[block]]
kind = "sound"
file = "waltz.mid"

[[block]]
kind = "picture"
file = "ball.png"
appear = "None"
disappear = "None"
placement = "centre"
wait = 60
duration = 1
TOML
  "$kvamake" build -q --player "$player" -o "$dir/$name" "$dir/show.toml" >/dev/null
  chmod 755 "$dir/$name"
}
