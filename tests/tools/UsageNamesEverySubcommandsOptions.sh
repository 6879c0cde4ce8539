#!/usr/bin/env bash
# dgmtool's usage gives every line of each subcommand's own usage, options
# and all: what a subcommand accepts is not hidden from the general usage.
#   UsageNamesEverySubcommandsOptions.sh TOOLS_DIR
set -uo pipefail
tool=$1/dgmtool
# The usage lines alone (the platform may remark on its runtime folder).
usageOf() { "$tool" "$@" 2>&1 >/dev/null | grep -E '^(usage: |       )dgmtool'; }
general=$(usageOf)
missing=0
checked=0
for sub in render render-network record-trips export-trips import-trips optimize print report utdf-set; do
  own=$(usageOf "$sub")
  if [[ "$own" != usage:* ]]; then
    echo "dgmtool $sub gave no usage: $own"
    missing=1
    continue
  fi
  while IFS= read -r line; do
    line=${line#usage: }
    line=$(sed -e 's/^ *//' <<<"$line")
    [[ -z "$line" ]] && continue
    checked=$((checked + 1))
    if ! grep -qxF -- "       $line" <<<"${general#usage: }" && ! grep -qxF -- "$line" <<<"${general#usage: }"; then
      echo "missing from the usage: $line"
      missing=1
    fi
  done <<<"$own"
done
[[ $missing -eq 0 && $checked -ge 11 ]] && echo "ok: the usage names $checked subcommand lines"
exit $missing
