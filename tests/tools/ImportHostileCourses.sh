#!/usr/bin/env bash
# dgmtool import-trips on GPX tracks whose course lies outside -180 to 360
# degrees: the import ends at once, that point alone is left out and named in
# the warning, and the other point comes in; courses in range import whole.
set -uo pipefail
tools=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dgm="$tools/dgmtool"

track() {
  cat > "$work/t.gpx" <<GPX
<?xml version="1.0"?>
<gpx version="1.0" creator="test" xmlns="http://www.topografix.com/GPX/1/0">
 <trk><name>Course $1</name><trkseg>
  <trkpt lat="45.5" lon="-122.5"><time>2018-09-01T10:00:00Z</time><course>$1</course></trkpt>
  <trkpt lat="45.5001" lon="-122.5"><time>2018-09-01T10:00:01Z</time><course>-10</course></trkpt>
 </trkseg></trk>
</gpx>
GPX
}

for course in 1e20 -1e20 360.5 -181; do
  track "$course"
  rm -f "$work/t.Dgm"
  out=$(timeout 30 "$dgm" import-trips "$work/t.gpx" "$work/t.Dgm" 2> "$work/err")
  rc=$?
  [ "$rc" -ne 124 ] || { echo "course $course: the import did not end"; exit 1; }
  [ "$rc" -eq 0 ] || { echo "course $course: the file was refused"; cat "$work/err"; exit 1; }
  [ "$out" = "trips=1 points=1" ] || { echo "course $course: $out"; exit 1; }
  grep -q "point 1 of \"Course $course\": course \"$course\" is not between -180 and 360 degrees" \
    "$work/err" || { echo "course $course:"; cat "$work/err"; exit 1; }
done

for course in 350 -180 0 360; do
  track "$course"
  out=$(timeout 30 "$dgm" import-trips "$work/t.gpx" "$work/t.Dgm") || { echo "course $course refused"; exit 1; }
  [ "$out" = "trips=1 points=2" ] || { echo "course $course: $out"; exit 1; }
done
echo "ok: hostile courses cost their point"
