#!/usr/bin/env bash
# dgmtool import-trips on tracks as other programs write them: a desktop
# globe's gx:Track and a phone's gx:MultiTrack between markers without a
# position come in with every point, GPX without a namespace comes in, and a
# file without points that have a time is refused saying what it held.
set -uo pipefail
tools=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dgm="$tools/dgmtool"

# 451 fixes, one every 13.6 s from 15:13:05.
whens() { for i in $(seq 0 450); do
  ms=$((i * 13600)); s=$((5 + ms / 1000))
  printf '<when>2024-05-02T%02d:%02d:%02d.%03dZ</when>\n' $((15 + (13 * 60 + s) / 3600)) $(((13 + s / 60) % 60)) $((s % 60)) $((ms % 1000))
done; }
coords() { for i in $(seq 0 450); do
  printf '<gx:coord>-122.%06d 45.%06d 31.0</gx:coord>\n' $((600000 + i * 70)) $((500000 + i * 110))
done; }
head='<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2" xmlns:gx="http://www.google.com/kml/ext/2.2">'
{ echo "$head"; echo '<Document><name>Saved</name><Placemark><name>Saved drive</name><gx:Track>'
  echo '<altitudeMode>absolute</altitudeMode>'; whens; coords; echo '</gx:Track></Placemark></Document></kml>'; } > "$work/globe.kml"
{ echo "$head"; echo '<Document><name>Commute</name><Folder><name>Commute</name>'
  echo '<Placemark><name>Commute (Start)</name><TimeStamp><when>2024-05-02T15:13:05Z</when></TimeStamp></Placemark>'
  echo '<Placemark><name>Commute</name><gx:MultiTrack><gx:interpolate>1</gx:interpolate><gx:Track>'
  whens; coords; echo '</gx:Track></gx:MultiTrack></Placemark>'
  echo '<Placemark><name>Commute (End)</name><TimeStamp><when>2024-05-02T16:55:05Z</when></TimeStamp></Placemark>'
  echo '</Folder></Document></kml>'; } > "$work/phone.kml"
for f in globe phone; do
  out=$("$dgm" import-trips "$work/$f.kml" "$work/$f.Dgm" 2> "$work/err") || { echo "$f refused:"; cat "$work/err"; exit 1; }
  [ "$out" = "trips=1 points=451" ] || { echo "$f: $out"; exit 1; }
  # The points read back at their places: none at 0 N 0 E.
  "$dgm" export-trips "$work/$f.Dgm" gpx "$work/$f.gpx" || exit 1
  [ "$(grep -c '<trkpt lat="45\.' "$work/$f.gpx")" = 451 ] || { echo "$f: points moved"; grep -m3 '<trkpt' "$work/$f.gpx"; exit 1; }
  grep -q '<time>2024-05-02T16:55:05' "$work/$f.gpx" || { echo "$f: the last time is lost"; exit 1; }
done

cat > "$work/rootless.gpx" <<'GPX'
<?xml version="1.0"?>
<gpx version="1.0" creator="A data logger">
 <trk><name>Logger</name><trkseg>
  <trkpt lat="45.5" lon="-122.5"><time>2018-09-01T10:00:00Z</time></trkpt>
  <trkpt lat="45.5001" lon="-122.5"><time>2018-09-01T10:00:01Z</time></trkpt>
  <trkpt lat="45.5002" lon="-122.5"><time>2018-09-01T10:00:02Z</time></trkpt>
 </trkseg></trk>
</gpx>
GPX
out=$("$dgm" import-trips "$work/rootless.gpx" "$work/rootless.Dgm") || { echo "GPX without a namespace refused"; exit 1; }
[ "$out" = "trips=1 points=3" ] || { echo "rootless: $out"; exit 1; }

cat > "$work/places.gpx" <<'GPX'
<?xml version="1.0"?>
<gpx version="1.1" creator="handheld" xmlns="http://www.topografix.com/GPX/1/1">
<wpt lat="45.5" lon="-122.6"><name>Home</name></wpt><wpt lat="45.6" lon="-122.6"><name>Work</name></wpt>
</gpx>
GPX
if "$dgm" import-trips "$work/places.gpx" "$work/places.Dgm" > /dev/null 2> "$work/err"; then
  echo "a file of waypoints was imported"; exit 1
fi
grep -q 'holds no GPS points with times: no trip log was imported' "$work/err" || { cat "$work/err"; exit 1; }
grep -q '^It holds 2 waypoints\.$' "$work/err" || { cat "$work/err"; exit 1; }
[ ! -e "$work/places.Dgm" ] || { echo "a document was written for a file of waypoints"; exit 1; }
echo "ok: other programs' tracks imported"
