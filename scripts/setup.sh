#!/usr/bin/env bash
# Installs what Corvanta needs on a fresh Debian 12 machine, builds it, then
# either starts it on the sample network ("run") or runs every test ("test").
# "sanitize" builds with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer into its own folder (build-sanitize, or
# CORVANTA_SANITIZE_BUILD_DIR) and runs every test there, the fuzz targets'
# short bounded runs included.
set -euo pipefail
mode=${1:-test}
src=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANTA_BUILD_DIR:-$src/build}

packages=(
  cmake ninja-build pkg-config python3 g++ clang libclang-rt-14-dev lld ccache
  qt6-base-dev qt6-svg-dev qt6-charts-dev qt6-serialport-dev qt6-positioning-dev
  qt6-speech-dev qt6-multimedia-dev libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us
  libshp-dev libexpat1-dev libpcre2-dev libjpeg-dev zlib1g-dev nettle-dev libuemf-dev
  libgtest-dev libgmock-dev libbenchmark-dev libgsl-dev
  fonts-dejavu-core emf2svg xvfb xauth imagemagick
)
# The tests open saved reports in a real browser, read printed PDF text and
# play recorded movies back; gpsbabel and ogrinfo read the trip-log exports;
# espeak-ng speaks the voice commands the recognizer is tested on;
# rsvg-convert draws what emf2svg makes of an exported metafile; the
# sleep-notice test runs a D-Bus daemon of its own.
if [ "$mode" = test ]; then
  packages+=(chromium poppler-utils ffmpeg gpsbabel gdal-bin espeak-ng librsvg2-bin dbus-daemon)
fi
# Peers the benchmarks measure against (the sanitizer build has no benchmarks).
if [ "$mode" != sanitize ]; then
  packages+=(libmuparser-dev gpsd-clients gpsbabel)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The cache keys on paths relative to the source folder, so a clone elsewhere hits it.
export CCACHE_BASEDIR="$src"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
jobs=${CORVANTA_JOBS:-$(nproc)}

if [ "$mode" = sanitize ]; then
  build=${CORVANTA_SANITIZE_BUILD_DIR:-$src/build-sanitize}
  sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  # Instrumented cases run several times slower: more shards keep each
  # process short, and the time limit stretches by the slowdown the tests'
  # own limits allow for, for the one case no shard can split.
  timeout=1500
  # Leaks are caught in our code; those of the libraries below us (Qt's
  # plugins, fontconfig, glib) are listed in the suppressions file.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$src/scripts/sanitize.supp:print_suppressions=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitize" -DCMAKE_SHARED_LINKER_FLAGS="$sanitize" \
    -DCORVANTA_FUZZ=ON -DCORVANTA_BENCH=OFF -DCORVANTA_TEST_SHARDS=6 \
    -DCORVANTA_TEST_TIMEOUT=$timeout \
    -DCORVANTA_TEST_ENVIRONMENT="ASAN_OPTIONS=$ASAN_OPTIONS;LSAN_OPTIONS=$LSAN_OPTIONS;UBSAN_OPTIONS=$UBSAN_OPTIONS" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
else
  # Release at -O2 without debug information: debug information is nearly half
  # of a build's time. CORVANTA_BUILD_TYPE=RelWithDebInfo keeps it for a debugger.
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CORVANTA_BUILD_TYPE:-Release}" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
cmake --build "$build" -j "$jobs"

case "$mode" in
  run)
    exec bash "$src/scripts/run-sample.sh" "$build/corvanta" "$src/resources/samples/Sample.Dgm"
    ;;
  test|sanitize)
    cd "$build"
    ctest --output-on-failure -j "$jobs" --timeout "${timeout:-300}"
    ;;
  build) ;;
  *) echo "usage: $0 [run|test|sanitize|build]" >&2; exit 2 ;;
esac
