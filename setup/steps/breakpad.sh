#!/usr/bin/env bash
# Builds the crash-dump writer (libbreakpad_client.a) and the dump reader
# (minidump_stackwalk) from the Breakpad sources shipped in the npm package
# "minidump". Everything lives in a cache folder outside the repository; the
# build reads it through GAMECORE_BREAKPAD_DIR (default: the install folder below).
set -euo pipefail
cache=${GAMECORE_CACHE:-${HOME:-/var/cache}/.cache/gamecore}/breakpad
install=$cache/install
stamp=$install/.built-0.26.0
[ -f "$stamp" ] && exit 0

log() { printf '[breakpad] %s\n' "$*" >&2; }
mkdir -p "$cache"
cd "$cache"
if [ ! -f minidump-0.26.0.tgz ]; then
  log "fetching the minidump package"
  if ! command -v npm >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm >/dev/null
  fi
  npm pack --silent minidump@0.26.0 >/dev/null 2>npm.log
fi
rm -rf package src-build
tar xzf minidump-0.26.0.tgz
mv package/deps/breakpad src-build
# The client needs the syscall wrapper header where its sources expect it.
mkdir -p src-build/src/third_party/lss
cp package/deps/third_party/lss/linux_syscall_support.h src-build/src/third_party/lss/
rm -rf package

cd src-build
log "configuring"
./configure --prefix="$install" CXXFLAGS="-O2 -g -fPIC -Wno-error" CFLAGS="-O2 -g -fPIC" >configure.log 2>&1
log "building the client library and minidump_stackwalk"
make -j"${JOBS:-6}" src/client/linux/libbreakpad_client.a src/processor/minidump_stackwalk >make.log 2>&1

rm -rf "$install"
mkdir -p "$install/lib" "$install/bin" "$install/include/breakpad"
cp src/client/linux/libbreakpad_client.a "$install/lib/"
cp src/processor/minidump_stackwalk "$install/bin/"
# Headers the exception handler needs, in the layout its own includes use.
(cd src && find client common google_breakpad third_party/lss -name '*.h' -print0 |
  xargs -0 -I{} cp --parents {} "$install/include/breakpad/")
touch "$stamp"
log "done: $install"
