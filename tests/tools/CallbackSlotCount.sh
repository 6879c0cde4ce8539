#!/bin/bash
# The count of stored callbacks the architecture notes give is the count in
# the product headers: a new std::function slot has to be argued there.
set -euo pipefail
src="$1"
cd "$src"
folders="model documents diagram shell network utdf gps triplog analysis brisklet wayfarel platform appbase"
counted=$(grep -rn "std::function" --include=*.h $folders | wc -l)
stated=$(tr '\n' ' ' < docs/architecture.md | grep -oE 'In the headers of the product folders [0-9]+' | grep -oE '[0-9]+$' || true)
if [ -z "$stated" ]; then
  echo "docs/architecture.md states no count of callback slots" >&2
  exit 1
fi
if [ "$counted" != "$stated" ]; then
  echo "docs/architecture.md states $stated std::function declarations in product headers; there are $counted:" >&2
  grep -rn "std::function" --include=*.h $folders >&2
  exit 1
fi
echo "$counted std::function declarations in product headers, as stated"
