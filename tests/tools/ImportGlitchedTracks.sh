#!/usr/bin/env bash
# dgmtool import-trips on tracks as loggers write them, with the faults the
# field brings: a fix an hour early (before the track's first point), a
# track dated 1900, a fix dated 2200, a point whose latitude is "undefined".
# Each fault costs its own point and is reported on stderr; what the import
# keeps, the written document keeps (export-trips reads it back).
set -uo pipefail
export TZ=UTC  # the times below are written as UTC
tools=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dgm="$tools/dgmtool"

# N points a second apart from START (epoch seconds); GLITCH_AT gets
# GLITCH_TIME (epoch seconds) instead, BAD_AT the latitude BAD_LAT.
track() {
  local n=$1 start=$2
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<gpx version="1.0" creator="GPSBabel - https://www.gpsbabel.org" xmlns="http://www.topografix.com/GPX/1/0">'
    echo '<trk>'
    echo '  <name>ACTIVE LOG</name>'
    echo '<trkseg>'
    local i t lat
    for ((i = 0; i < n; i++)); do
      t=$((start + i))
      [ "$i" = "${GLITCH_AT:--1}" ] && t=$GLITCH_TIME
      printf -v lat '45.%07d' $((5000000 + i * 50))
      [ "$i" = "${BAD_AT:--1}" ] && lat=$BAD_LAT
      printf '<trkpt lat="%s" lon="-122.600000000">\n  <ele>31.000000</ele>\n  <time>%(%Y-%m-%dT%H:%M:%SZ)T</time>\n  <speed>5.560000</speed>\n</trkpt>\n' \
        "$lat" "$t"
    done
    echo '</trkseg>'
    echo '</trk>'
    echo '</gpx>'
  }
}

# Imports $1, expects stdout $2 and stderr matching $3, then reads the
# document back and expects $4 points in it.
imports() {
  rm -f "$work/t.Dgm" "$work/back.gpx"
  out=$(timeout 60 "$dgm" import-trips "$work/t.gpx" "$work/t.Dgm" 2> "$work/err") || {
    echo "$1: refused"; cat "$work/err"; exit 1; }
  [ "$out" = "$2" ] || { echo "$1: $out"; exit 1; }
  grep -q -- "$3" "$work/err" || { echo "$1: stderr:"; cat "$work/err"; exit 1; }
  timeout 60 "$dgm" export-trips "$work/t.Dgm" gpx "$work/back.gpx" 2> "$work/err2" || {
    echo "$1: the document reads back without trip logs"; cat "$work/err2"; exit 1; }
  back=$(grep -c '<trkpt ' "$work/back.gpx")
  [ "$back" = "$4" ] || { echo "$1: $back points read back"; exit 1; }
}

ride=$(date -u -d '2019-06-01T09:30:00Z' +%s)

GLITCH_AT=11 GLITCH_TIME=$((ride + 11 - 3600)) track 21 "$ride" > "$work/t.gpx"
imports "an hour early" "trips=1 points=20" \
  'Of the 21 GPS points imported, 1 were skipped because their time is out of order with the points around them' 20
grep -q 'The first: point 12 of "ACTIVE LOG", dated 2019-06-01 08:30:11 UTC, 1.0 h before the point before it.' \
  "$work/err" || { echo "the glitch is not named:"; cat "$work/err"; exit 1; }

GLITCH_AT=1800 GLITCH_TIME=$((ride + 1800 - 1024 * 7 * 86400)) track 3600 "$ride" > "$work/t.gpx"
imports "1024 weeks early" "trips=1 points=3599" '7168.0 days before the point before it' 3599

GLITCH_AT=0 GLITCH_TIME=$((ride - 1024 * 7 * 86400)) track 3600 "$ride" > "$work/t.gpx"
imports "the first point 1024 weeks early" "trips=1 points=3599" '7168.0 days before the point after it' 3599

GLITCH_AT=1800 GLITCH_TIME=$((ride + 1800 + 86400)) track 3600 "$ride" > "$work/t.gpx"
imports "a day late" "trips=1 points=3599" '24.0 h after the point after it' 3599

GLITCH_AT=4 GLITCH_TIME=$(date -u -d '2200-06-01T12:00:00Z' +%s) track 9 "$ride" > "$work/t.gpx"
imports "a point in 2200" "trips=1 points=8" '1 were skipped because they are dated before 1950 or after 2149' 8

BAD_AT=249 BAD_LAT=undefined track 500 "$ride" > "$work/t.gpx"
imports 'lat="undefined"' "trips=1 points=499" \
  'The first: point 250 of "ACTIVE LOG": lat "undefined" lon "-122.600000000".' 499

# A track of 1900: refused with the reason, no document written.
track 5 "$(date -u -d '1900-01-01T10:00:00Z' +%s)" > "$work/t.gpx"
rm -f "$work/t.Dgm"
if timeout 60 "$dgm" import-trips "$work/t.gpx" "$work/t.Dgm" > /dev/null 2> "$work/err"; then
  echo "a track of 1900 was imported"; exit 1
fi
grep -q '5 were skipped because they are dated before 1950 or after 2149.' "$work/err" || { cat "$work/err"; exit 1; }
[ ! -e "$work/t.Dgm" ] || { echo "a document was written for a track of 1900"; exit 1; }
echo "ok: glitched tracks keep their other points"
