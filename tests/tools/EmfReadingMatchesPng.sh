#!/usr/bin/env bash
# The sample's diagram exported as a metafile and as PNG; the metafile is
# drawn by other programs (emf2svg, then librsvg). Bands must stay inside
# the frame as in the PNG: readers that ignore clip regions used to draw them
# over the title row and the names. Band pixels (the band colour) are
# counted in the title rows, in the rows under the frame and in the whole
# picture, and compared with the PNG's counts (room left for anti-aliasing).
#   EmfReadingMatchesPng.sh TOOLS_DIR SAMPLE
set -euo pipefail
tool=$1/dgmtool
for t in emf2svg-conv rsvg-convert convert; do
  command -v "$t" > /dev/null || { echo "$t is not installed"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$*"; exit 1; }
"$tool" render "$2" "$tmp/d.emf" --width 900 --height 600 > /dev/null
"$tool" render "$2" "$tmp/d.png" --width 900 --height 600 > /dev/null
emf2svg-conv -i "$tmp/d.emf" -o "$tmp/d.svg"
rsvg-convert -w 900 -h 600 -b white -o "$tmp/e.png" "$tmp/d.svg"
# The band colour: the most common colour of the PNG after white. awk reads
# to the end: leaving early would break sort's pipe, and pipefail would end
# the script at random.
band=$(convert "$tmp/d.png" -format %c histogram:info: | sort -rn |
  awk '!found && $NF != "white" && $0 !~ /#FFFFFF/ {print $3; found = 1}')
[ -n "$band" ] || fail "no band colour in the PNG"
# Pixels of the band colour in a part (WxH+X+Y) of a picture.
count() {
  convert "$1" -crop "$2" +repage -fuzz 2% -fill '#FF00FF' -opaque "$band" -fuzz 0 \
    -fill black +opaque '#FF00FF' -fill white -opaque '#FF00FF' -format '%[fx:round(w*h*mean)]' info:
}
for part in title:900x14+0+0 names:900x30+0+570; do
  name=${part%%:*} geometry=${part#*:}
  png=$(count "$tmp/d.png" "$geometry") emf=$(count "$tmp/e.png" "$geometry")
  w=${geometry%%x*} rest=${geometry#*x} h=${rest%%+*}
  room=$((w * h / 100))
  [ "$emf" -le $((png + room)) ] || fail "$name rows: $emf band pixels drawn from the metafile, $png in the PNG"
done
png=$(count "$tmp/d.png" 900x600+0+0) emf=$(count "$tmp/e.png" 900x600+0+0)
[ "$png" -gt 10000 ] || fail "the PNG holds no bands ($png band pixels of $band)"
diff=$((emf > png ? emf - png : png - emf))
[ $((diff * 20)) -le "$png" ] || fail "the metafile draws $emf band pixels, the PNG $png"
echo "band $band: metafile $emf, PNG $png"
