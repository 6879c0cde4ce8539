#!/usr/bin/env bash
# Installs what Corvanta needs on a fresh Debian 12 machine, builds it, then
# either starts it on the sample network ("run") or runs every test ("test").
set -euo pipefail
mode=${1:-test}
src=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANTA_BUILD_DIR:-$src/build}

packages=(
  cmake ninja-build pkg-config g++ clang libclang-rt-14-dev ccache
  qt6-base-dev qt6-svg-dev qt6-charts-dev qt6-serialport-dev qt6-positioning-dev
  qt6-speech-dev qt6-multimedia-dev
  libshp-dev libpcre2-dev libjpeg-dev zlib1g-dev nettle-dev libuemf-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core emf2svg xvfb xauth imagemagick
)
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
jobs=$(nproc)

# Release at -O2 without debug information: debug information is nearly half
# of a build's time. CORVANTA_BUILD_TYPE=RelWithDebInfo keeps it for a debugger.
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CORVANTA_BUILD_TYPE:-Release}" \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
cmake --build "$build" -j "$jobs"

case "$mode" in
  run)
    exec "$build/corvanta" "$src/resources/samples/Sample.Dgm"
    ;;
  test)
    cd "$build"
    ctest --output-on-failure -j "$jobs" --timeout 300
    ;;
  build) ;;
  *) echo "usage: $0 [run|test|build]" >&2; exit 2 ;;
esac
