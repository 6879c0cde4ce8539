#!/usr/bin/env bash
# Records a simulated drive with "dgmtool record-trips" started in an empty
# folder, with an empty home folder: the diagram file asked for is written,
# and nothing else, neither in the current folder nor in the documents
# folder.
#   RecordTripsWritesOnlyItsOutput.sh TOOLS_DIR SAMPLE
set -euo pipefail
tools=$1
sample=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/drives" "$tmp/out" "$tmp/current" "$tmp/home"
"$tools/gpstool" drive "$sample" "$tmp/drives/d1.nmea" 2026-06-15T17:00:00Z 2
(cd "$tmp/current" && HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" \
  "$tools/dgmtool" record-trips "$sample" "$tmp/out/Trips.Dgm" "$tmp/drives/d1.nmea:Before")
if [ ! -s "$tmp/out/Trips.Dgm" ]; then
  echo "no diagram file written"
  exit 1
fi
left=$(cd "$tmp" && find current home out -mindepth 1 ! -path out/Trips.Dgm)
if [ -n "$left" ]; then
  echo "written besides the output:"
  echo "$left"
  exit 1
fi
