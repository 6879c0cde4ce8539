#!/usr/bin/env bash
# Writes the sample with recorded trip logs (resources/samples/SampleTrips.Dgm,
# or the file given): the sample network with four drives along its first
# artery, simulated by "gpstool drive" and recorded as the program records a
# receiver ("dgmtool record-trips"): two "Before" drives under the PM plan
# (which favours the other direction, so they stop at red), two "After"
# drives under the AM plan (with the green band), the last of them as an
# NMEA import whose origin cannot be verified. No two drives are alike, as
# real ones are not: each keeps its own speed on each link (a share of the
# band speed) and moves off its own time after each green it waited for.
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
# Keep these drives in step with kTTandDSampleDrives in
# tests/shell/TTandDReportMainWindowTest.cpp.
"$tools/gpstool" drive "$sample" "$tmp/d1.nmea" 2026-06-15T17:00:00Z 2 0.94,1.06,0.9,1.03 1.5,3,2,2.5
"$tools/gpstool" drive "$sample" "$tmp/d2.nmea" 2026-06-16T17:05:41Z 2 1.05,0.92,1.04,0.97 3.5,1,3,1.5
"$tools/gpstool" drive "$sample" "$tmp/d3.nmea" 2026-06-22T07:30:00Z 1 1.0,0.95,1.04,0.97 2,1.5,3
"$tools/gpstool" drive "$sample" "$tmp/d4.nmea" 2026-06-23T07:35:17Z 1 0.9,1.03,0.92,1.05 4,2.5,1
"$tools/dgmtool" record-trips "$sample" "$tmp/recorded.Dgm" "$tmp/d1.nmea:Before" "$tmp/d2.nmea:Before" \
  "$tmp/d3.nmea:After" "$tmp/d4.nmea:After:unverified"
# Opened and saved as the program's first save writes it, so that an open
# and a save with no edit give the shipped bytes back.
"$tools/dgmtool" copy "$tmp/recorded.Dgm" "$out"
