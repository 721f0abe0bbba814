#!/usr/bin/env bash
# gamecore's one entry point: installs what is missing, builds, then does the job.
#   ./run.sh test    build with ASan+UBSan and run every test
#   ./run.sh demo    build optimised and run the demo game (results in out/demo/)
#   ./run.sh bench   build optimised and run every benchmark (results in out/bench/)
#   ./run.sh setup   install and configure only
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
# What set-up builds outside the tree (the crash-dump library) lives here.
export GAMECORE_CACHE=${GAMECORE_CACHE:-${HOME:-/var/cache}/.cache/gamecore}

log() { printf '[run.sh] %s\n' "$*" >&2; }

# Test executables that also run under ThreadSanitizer (folder = name less "_tests").
TSAN_TESTS=(resource_tests net_tests)

# Debian packages listed in setup/packages/*.txt, installed only when missing.
install_packages() {
  local wanted missing=()
  wanted=$(cat setup/packages/*.txt | sed -e 's/#.*//' -e '/^\s*$/d' | sort -u)
  for pkg in $wanted; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Further set-up steps (each idempotent and quick once done): setup/steps/*.sh.
run_setup_steps() {
  local step
  for step in setup/steps/*.sh; do
    [ -e "$step" ] || continue
    bash "$step"
  done
}

build() {
  local preset=$1
  shift
  if [ ! -f "build/$preset/build.ninja" ]; then
    cmake --preset "$preset" >/dev/null
  fi
  cmake --build "build/$preset" -j "$JOBS" "$@"
}

setup() {
  install_packages
  run_setup_steps
}

cmd_test() {
  setup
  build asan
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  # Mesa's own allocations at driver load are not ours to report.
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/tests/lsan.supp:print_suppressions=0}
  # Rendering tests draw real frames on llvmpipe without a display.
  export EGL_PLATFORM=${EGL_PLATFORM:-surfaceless}
  # llvmpipe's worker threads, still winding down at exit, can crash
  # LeakSanitizer's thread walk; rendering on the calling thread avoids it.
  export LP_NUM_THREADS=${LP_NUM_THREADS:-0}
  # The thread-heavy parts once more under ThreadSanitizer: the resource
  # service's workers and the connection thread.
  if [ $# -eq 0 ]; then
    build tsan --target "${TSAN_TESTS[@]}"
    local test
    for test in "${TSAN_TESTS[@]}"; do
      TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} "build/tsan/tests/${test%_tests}/$test" --gtest_brief=1
    done
  fi
  ctest --test-dir build/asan --output-on-failure -j "$JOBS" --timeout 300 "$@"
}

cmd_demo() {
  setup
  build release
  bash demo/run_demo.sh "$ROOT/build/release" "$ROOT/out/demo"
}

cmd_bench() {
  setup
  build release --target benchmarks
  mkdir -p out/bench
  local bench
  while read -r bench; do
    [ -n "$bench" ] || continue
    log "benchmark $bench"
    "build/release/bench/$bench" --benchmark_out="out/bench/$bench.json" --benchmark_out_format=json "$@"
  done < build/release/bench_list.txt
}

case "${1:-}" in
  test) shift; cmd_test "$@" ;;
  demo) shift; cmd_demo "$@" ;;
  bench) shift; cmd_bench "$@" ;;
  setup) shift; setup; build asan ;;
  *) echo "usage: ./run.sh test|demo|bench|setup" >&2; exit 2 ;;
esac
