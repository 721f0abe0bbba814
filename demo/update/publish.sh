#!/usr/bin/env bash
# Publishes one update of the demo with gamecore-pack: the content as shipped
# in the package (version 1) and an update server folder with pack 2, which
# adds a note script and changes nothing else. Serve OUT/www over HTTP and
# point the demo's SetRemoteUrlPath at it.
#   usage: publish.sh BUILD OUT
set -euo pipefail
build=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
pack="$build/tools/gamecore-pack/gamecore-pack"
assets="$here/../assets"
work="$out/work"
rm -rf "$out/package" "$out/www" "$work"
mkdir -p "$out/package/assets" "$out/www" "$work"

# What the package ships: every content database and its version file.
"$pack" build "$assets" "$work/v1" --version 1
cp "$work"/v1/*.sldb "$out/package/assets/"
cat > "$out/package/assets/pack_version.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PackFile max_version="1" app_version="1.0"><PackInfoList/></PackFile>
XML

# Version 2: the shipped content plus one script.
cp -R "$assets" "$work/src2"
mkdir -p "$work/src2/scripts"
cat > "$work/src2/scripts/update_note.lua" <<'LUA'
-- Arrived with content pack 2.
return { pack = 2, note = "delivered by the update server" }
LUA
"$pack" build "$work/src2" "$work/v2" --version 2
"$pack" patch "$work/v1" "$work/v2" "$work/pack2.sldb" --version 2
"$pack" release "$out/www" --pack 2 "$work/pack2.sldb" --app-version 1.0
"$pack" list "$work/pack2.sldb"
echo "update published: $out/www (pack_version.xml, patchs/2/main.sldb); package content: $out/package"
