#!/usr/bin/env bash
# "dgmtool print" and "dgmtool report" on a copy of the sample, read back
# with poppler: the printed PDF has one page per sheet the tool reports, a
# page range and collated copies give their pages, the first page is drawn
# (not blank), and each report names every intersection of the sample.
#   PrintSample.sh TOOLS_DIR SAMPLE
set -euo pipefail
tool=$1/dgmtool
for t in pdfinfo pdftotext pdftoppm; do
  command -v "$t" > /dev/null || { echo "$t is not installed"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$2" "$tmp/in.Dgm"
pages() { pdfinfo "$1" | sed -n 's/^Pages: *//p'; }
fail() { echo "$*"; exit 1; }

sheets=$("$tool" print "$tmp/in.Dgm" "$tmp/all.pdf" --header --scales | sed -n 's/^sheets=//p')
[ -n "$sheets" ] && [ "$sheets" -ge 2 ] || fail "print reported \"$sheets\" sheets"
[ "$(pages "$tmp/all.pdf")" = "$sheets" ] || fail "all.pdf has $(pages "$tmp/all.pdf") pages, the tool printed $sheets"
"$tool" print "$tmp/in.Dgm" "$tmp/two.pdf" --from 1 --to 2 --copies 2 --collate > /dev/null
[ "$(pages "$tmp/two.pdf")" = 4 ] || fail "pages 1-2 in 2 collated copies gave $(pages "$tmp/two.pdf") pages"
# A range outside the document is refused and writes nothing.
if "$tool" print "$tmp/in.Dgm" "$tmp/none.pdf" --from 1 --to 999 2> /dev/null; then fail "a range past the last page was printed"; fi
[ ! -e "$tmp/none.pdf" ] || fail "a refused print left a file"
# The header names the file.
grep -qi "in.dgm" <<< "$(pdftotext "$tmp/all.pdf" -)" || fail "the header does not name the file"
# The first page is drawn: many distinct colours, not an empty sheet.
pdftoppm -r 40 -f 1 -l 1 -png "$tmp/all.pdf" "$tmp/page"
colours=$(python3 -c "
import sys, zlib, struct
d = open(sys.argv[1], 'rb').read()
w, h = struct.unpack('>II', d[16:24])
raw = b''.join(d[i + 8:i + 8 + struct.unpack('>I', d[i:i + 4])[0]] for i in range(8, len(d)) if d[i + 4:i + 8] == b'IDAT')
print(len(set(zlib.decompress(raw))))
" "$(ls "$tmp"/page*.png | head -1)")
[ "$colours" -gt 20 ] || fail "the first printed page looks blank ($colours byte values)"

"$tool" report timings "$tmp/in.Dgm" "$tmp/timings.pdf" > "$tmp/timings.log"
"$tool" report tables "$tmp/in.Dgm" "$tmp/tables.pdf" --plans 1,2 > "$tmp/tables.log"
for report in timings tables; do
  [ "$(pages "$tmp/$report.pdf")" = "$(sed -n 's/^pages=//p' "$tmp/$report.log")" ] || fail "$report: page count differs"
  text=$(pdftotext -layout "$tmp/$report.pdf" -)
  for name in "1st Avenue" "Oak Street" "Main Street" "Cedar Avenue" "Harbor Drive" "Railroad Avenue" \
      "9th Street" "Hillcrest Road"; do
    grep -q "$name" <<< "$text" || fail "$report does not name $name"
  done
done
grep -q "PM Peak" <<< "$(pdftotext "$tmp/tables.pdf" -)" || fail "the tables lack the second plan"
"$tool" report tables "$tmp/in.Dgm" "$tmp/tables.csv" --plans 1 > /dev/null
grep -q "^.*,CL,Ofs," "$tmp/tables.csv" || fail "the CSV export lacks the timing rows"
echo "sheets=$sheets"
