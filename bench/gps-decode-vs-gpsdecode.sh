#!/bin/bash
# Whole-process time of `gpstool decode` against gpsd's `gpsdecode`
# (gpsd-clients) on the same drive of 730,000 sentences, alternating in one
# run; prints each one's median and their ratio, and how much each writes:
# the two write different things (gpstool one CSV line per recorded fix,
# gpsdecode its own reports), so the ratio compares unequal amounts of output.
#   bash bench/gps-decode-vs-gpsdecode.sh [BUILD_DIR]   (RUNS=5 by default)
set -euo pipefail
build=${1:-build}
runs=${RUNS:-5}
sentences=730000
command -v gpsdecode >/dev/null || { echo "gpsdecode (package gpsd-clients) is not installed" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$build/tests/tools/gpstool" drive resources/samples/Sample.Dgm "$tmp/one.nmea" >/dev/null
lines=$(wc -l <"$tmp/one.nmea")
for ((i = 0; i < (sentences + lines - 1) / lines; i++)); do cat "$tmp/one.nmea"; done | head -n "$sentences" >"$tmp/drive.nmea"
seconds() { local t0 t1; t0=$(date +%s%N); "$@" >/dev/null 2>&1; t1=$(date +%s%N); echo $(((t1 - t0) / 1000000)); }
for ((r = 0; r < runs; r++)); do
  seconds "$build/tests/tools/gpstool" decode "$tmp/drive.nmea" >>"$tmp/ours"
  seconds sh -c "gpsdecode <'$tmp/drive.nmea'" >>"$tmp/peer"
done
"$build/tests/tools/gpstool" decode "$tmp/drive.nmea" >"$tmp/ours.out" 2>/dev/null
gpsdecode <"$tmp/drive.nmea" >"$tmp/peer.out" 2>/dev/null
median() { sort -n "$1" | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
ours=$(median "$tmp/ours")
peer=$(median "$tmp/peer")
awk -v o="$ours" -v p="$peer" -v n="$runs" -v s="$sentences" 'BEGIN {
  printf "%d sentences, %d runs: gpstool decode median %.3f s, gpsdecode median %.3f s, gpstool %.1fx faster\n",
         s, n, o / 1000, p / 1000, p / o }'
ours_bytes=$(wc -c <"$tmp/ours.out")
peer_bytes=$(wc -c <"$tmp/peer.out")
ours_lines=$(wc -l <"$tmp/ours.out")
peer_lines=$(wc -l <"$tmp/peer.out")
awk -v ob="$ours_bytes" -v pb="$peer_bytes" -v ol="$ours_lines" -v pl="$peer_lines" 'BEGIN {
  printf "output: gpstool decode writes %d bytes in %d lines, gpsdecode %d bytes in %d lines", ob, ol, pb, pl
  if (ob != pb) printf " (the two write different amounts: %.2fx as many bytes from gpsdecode)", pb / (ob > 0 ? ob : 1)
  printf "\n" }'
