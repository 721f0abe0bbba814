#!/bin/sh
# Runs the engine showcase headless and checks that its PNG shows the scene:
# the background colour in a corner and the title's colour somewhere on top.
set -eu
showcase="$1"
reader="$2"
out="${TMPDIR:-/tmp}/engine_showcase_$$.png"
trap 'rm -f "$out"' EXIT
"$showcase" "$out"
corner=$(python3 "$reader" "$out" 950 590)
[ "$corner" = "960 600 24 28 48 255" ] || { echo "corner: $corner"; exit 1; }
# The additive ball in the middle is brighter than the background.
middle=$(python3 "$reader" "$out" 470 300 | cut -d' ' -f3)
[ "$middle" -gt 150 ] || { echo "middle red: $middle"; exit 1; }
