#!/usr/bin/env bash
# dgmtool export-trips and import-trips on the sample's recorded drives: a GPX
# export imports back to the same points and times, a cut file is refused
# with its line and column and writes nothing, the shapefiles have a point
# per trip-log point.
set -euo pipefail
tools=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dgm="$tools/dgmtool"

"$dgm" export-trips "$sample" gpx "$work/a.gpx"
points=$(grep -c '<trkpt ' "$work/a.gpx")
[ "$points" -gt 100 ] || { echo "only $points points exported"; exit 1; }
out=$("$dgm" import-trips "$work/a.gpx" "$work/b.Dgm")
[ "$out" = "trips=4 points=$points" ] || { echo "import said: $out"; exit 1; }
"$dgm" export-trips "$work/b.Dgm" gpx "$work/b.gpx"
values() { grep -o -e 'lat="[^"]*" lon="[^"]*"' -e '<time>[^<]*' "$1" | tr -d 'latonime<>="' | tr ' ' '\n'; }
paste <(values "$work/a.gpx") <(values "$work/b.gpx") | awk -F'\t' '
  $1 ~ /T/ { if ($1 != $2) { print "time " $1 " came back as " $2; bad = 1 } next }
  { d = $1 - $2; if (d < 0) d = -d; if (d > 1e-7) { print "position " $1 " came back as " $2; bad = 1 } }
  END { exit bad }'
[ "$(values "$work/a.gpx" | wc -l)" = "$(values "$work/b.gpx" | wc -l)" ] || { echo "value counts differ"; exit 1; }

# A cut file: refused with line and column, no document written.
head -c 20000 "$work/a.gpx" > "$work/cut.gpx"
if "$dgm" import-trips "$work/cut.gpx" "$work/cut.Dgm" 2> "$work/err"; then
  echo "a cut file was imported"; exit 1
fi
grep -q 'cannot be imported: line [0-9]*, column [0-9]*: ' "$work/err" || { cat "$work/err"; exit 1; }
[ ! -e "$work/cut.Dgm" ] || { echo "a document was written for a cut file"; exit 1; }

# One shapefile per trip log, a feature per point.
"$dgm" export-trips "$sample" shp "$work/s.shp" --trip 1
"$dgm" export-trips "$sample" tsv "$work/t.tsv" --trip 1
rows=$(($(grep -c $'^[0-9.]*\t' "$work/t.tsv")))
if command -v ogrinfo > /dev/null; then
  grep -q "Feature Count: $rows\$" <<< "$(ogrinfo -ro -al -so "$work/s.shp")" || { ogrinfo -ro -al -so "$work/s.shp"; exit 1; }
fi
echo "ok: $points points"
