#!/usr/bin/env bash
# Writes the sample with recorded trip logs (resources/samples/SampleTrips.Dgm,
# or the file given): the sample network with four drives along its first
# artery, simulated by "gpstool drive" at different times of day and recorded
# as the program records a receiver ("dgmtool record-trips"): two "Before"
# drives, two "After" drives, the last of them as an NMEA import whose origin
# cannot be verified.
#   scripts/make-trip-sample.sh [BUILD_DIR [OUT]]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build}
out=${2:-$src/resources/samples/SampleTrips.Dgm}
tools=$build/tests/tools
export TZ=UTC LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sample=$src/resources/samples/Sample.Dgm
"$tools/gpstool" drive "$sample" "$tmp/d1.nmea" 2026-06-15T12:00:00Z
"$tools/gpstool" drive "$sample" "$tmp/d2.nmea" 2026-06-16T12:00:40Z
"$tools/gpstool" drive "$sample" "$tmp/d3.nmea" 2026-06-22T12:00:20Z
"$tools/gpstool" drive "$sample" "$tmp/d4.nmea" 2026-06-23T12:01:10Z
"$tools/dgmtool" record-trips "$sample" "$out" "$tmp/d1.nmea:Before" "$tmp/d2.nmea:Before" \
  "$tmp/d3.nmea:After" "$tmp/d4.nmea:After:unverified"
