#!/usr/bin/env bash
# Optimizes each diagram of the sample in each plan with "dgmtool optimize"
# on a copy in a temporary folder: the written file opens with every diagram,
# intersection and plan, and its bands (read back from the file) score no
# lower and are no narrower in total than the sample's.
#   OptimizeSample.sh TOOLS_DIR SAMPLE
set -euo pipefail
tool=$1/dgmtool
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$2" "$tmp/in.Dgm"
expected_info=$("$tool" info "$tmp/in.Dgm")
for diagram in 1 2; do
  for plan in 1 2; do
    out="$tmp/out-$diagram-$plan.Dgm"
    "$tool" optimize "$tmp/in.Dgm" "$out" --diagram "$diagram" --plan "$plan" > "$tmp/log"
    info=$("$tool" info "$out")
    if [ "$info" != "$expected_info" ]; then
      echo "diagram $diagram plan $plan: the output reads as \"$info\", the sample as \"$expected_info\""
      exit 1
    fi
    before=$("$tool" bands "$tmp/in.Dgm" --diagram "$diagram" --plan "$plan")
    after=$("$tool" bands "$out" --diagram "$diagram" --plan "$plan")
    # The tool's own report names the same bands as the file read back.
    if ! grep -qx "after  $after" "$tmp/log" || ! grep -qx "before $before" "$tmp/log"; then
      echo "diagram $diagram plan $plan: the report differs from the files:"
      cat "$tmp/log"
      echo "read back: before $before, after $after"
      exit 1
    fi
    if ! awk -v b="$before" -v a="$after" 'function field(s, name,   m) { match(s, name "=[-0-9.]+"); return substr(s, RSTART + length(name) + 1, RLENGTH - length(name) - 1) + 0 }
        BEGIN { exit !(field(a, "score") >= field(b, "score") - 1e-4 &&
                       field(a, "right") + field(a, "left") >= field(b, "right") + field(b, "left") - 0.05) }'; then
      echo "diagram $diagram plan $plan: worse after optimizing: before $before, after $after"
      exit 1
    fi
  done
done
