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

# The demo game server on a free loopback port, for the game's network and
# voice calls; stopped when this script ends.
server_log="$out/demo-server.log"
rm -f "$out/server.port"
python3 "$here/../tools/demo-server/demo_server.py" --port 0 --port-file "$out/server.port" > "$server_log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -s "$out/server.port" ] && break
  sleep 0.1
done
if [ -s "$out/server.port" ]; then
  export DEMO_SERVER_PORT_FILE="$out/server.port"
else
  echo "[demo] the demo server did not start; playing offline" >&2
fi

# The package the game runs from: the content databases and version file that
# the publish step makes (pack 1), plus the scripts the main script loads
# before the game switches to the databases. Pictures, sounds and the rest
# exist only inside the databases. An update server serves pack 2.
bash "$here/update/publish.sh" "$build" "$out/update" > "$out/publish.log"
package="$out/update/package"
mkdir -p "$package/assets/scripts"
cp "$here"/assets/scripts/{main,netdemo,voicedemo,updatedemo}.lua "$package/assets/scripts/"
for verb in list verify; do
  for db in "$package"/assets/*.sldb; do
    "$build/tools/gamecore-pack/gamecore-pack" "$verb" "$db"
  done > "$out/content-$verb.txt"
done
# A stored file comes back out byte for byte.
"$build/tools/gamecore-pack/gamecore-pack" cat "$package/assets/script.sldb" scripts/main.lua |
  cmp - "$here/assets/scripts/main.lua"
printf '[demo] package content: %s\n' "$(ls "$package/assets" | tr '\n' ' ')"

rm -f "$out/update.port"
python3 "$here/update/serve.py" "$out/update/www" "$out/update.port" --lifetime 300 > "$out/update-server.log" 2>&1 &
update_pid=$!
trap 'kill "$server_pid" "$update_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -s "$out/update.port" ] && break
  sleep 0.1
done
[ -s "$out/update.port" ] && export DEMO_UPDATE_URL="http://127.0.0.1:$(cat "$out/update.port")/"

# The game itself, headless, through the same entry points as the Java host:
# a tap, a pause and a resume on the way, screenshots of the title scene, and
# the run log. The game ends itself after its countdown.
host="$build/tools/gamecore-host/gamecore-host"
rm -f "$out"/screenshot-*.png
rm -rf "$out/storage"  # a first launch: the content databases are installed from the package
EGL_PLATFORM=${EGL_PLATFORM:-surfaceless} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} "$host" "$package" --frames 600 --size 1280x720 \
  --storage "$out/storage" \
  --tap 100:300:300 --pause-at 120 --resume-at 150 \
  --screenshot "$out/screenshot-title.png" --at 30 \
  --screenshot "$out/screenshot-countdown.png" --at 110 \
  --screenshot "$out/screenshot-go.png" --at 260 \
  > "$out/summary.txt" 2> "$out/run.log"
cat "$out/summary.txt"

# The voice message the game recorded, back into a WAV that sox can play.
amr="$out/storage/voice_sample.amr"
if [ -f "$amr" ]; then
  "$build/tools/gamecore-voice/gamecore-voice" amr2wav "$amr" "$out/voice_sample.wav"
  printf '[demo] voice message back as WAV: %s (%s Hz, %s channel, %s s)\n' "$out/voice_sample.wav" \
    "$(soxi -r "$out/voice_sample.wav")" "$(soxi -c "$out/voice_sample.wav")" "$(soxi -D "$out/voice_sample.wav")"
fi
printf '[demo] %s game log lines in %s\n' "$(grep -c '^\[demo\]' "$out/run.log" || true)" "$out/run.log"
ls "$out"/screenshot-*.png
