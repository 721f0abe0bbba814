#!/usr/bin/env bash
# The main job: runs the demo game with what is built. Called by ./run.sh demo
# with the build folder and the output folder.
set -euo pipefail
build=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"

# The content paths of the demo and their three path hashes, as the packer keys them.
(cd "$here/assets" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) > "$out/paths.txt"
xargs -d '\n' "$build/tools/gamecore-pack/gamecore-pack" hash < "$out/paths.txt" | tee "$out/hashes.txt"
