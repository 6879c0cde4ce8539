#!/bin/bash
# Runs the same benchmark program of two builds in turns (A, B, A, B, ...)
# and prints, per benchmark, the minimum and the median time of each and
# the ratio of the medians (CPU time: on a busy machine it follows the work
# rather than the share of the processors; TIME=real_time for wall time);
# the counters of the last run of each show that both did the same work
# (for example a hash of the file written).
#   bash bench/compare-builds.sh A_PROGRAM B_PROGRAM [benchmark options]
#   (RUNS=5 by default)
set -euo pipefail
a=$1
b=$2
shift 2
runs=${RUNS:-5}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for ((r = 0; r < runs; r++)); do
  "$a" --benchmark_format=json "$@" >"$tmp/a$r.json" 2>>"$tmp/a.err"
  "$b" --benchmark_format=json "$@" >"$tmp/b$r.json" 2>>"$tmp/b.err"
done
python3 - "$tmp" "$runs" "${TIME:-cpu_time}" <<'PY'
import json, re, statistics, sys
tmp, runs, field = sys.argv[1], int(sys.argv[2]), sys.argv[3]
order, times, counters = [], {}, {}
skip = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads", "iterations", "real_time",
        "cpu_time", "time_unit", "family_index", "per_family_instance_index", "aggregate_name", "label",
        "error_occurred", "error_message", "bytes_per_second", "items_per_second"}
for side in "ab":
    for r in range(runs):
        for bm in json.load(open(f"{tmp}/{side}{r}.json"))["benchmarks"]:
            # A fixed iteration count is part of the name: rows pair without
            # it, so that two iteration policies of one benchmark compare.
            name = re.sub(r"/iterations:\d+", "", bm["name"])
            if name not in order:
                order.append(name)
            times.setdefault((side, name), []).append((bm[field], bm["time_unit"]))
            counters[(side, name)] = {k: v for k, v in bm.items() if k not in skip}
print(f"{runs} runs each, taken in turns; {field} per iteration")
print(f"{'benchmark':48} {'A min':>10} {'A median':>10} {'B min':>10} {'B median':>10} {'A/B':>6}")
for name in order:
    a, b = times.get(("a", name)), times.get(("b", name))
    # A benchmark only one build has is shown on its side alone.
    unit = (a or b)[0][1]
    av, bv = [t for t, _ in a or []], [t for t, _ in b or []]
    am = statistics.median(av) if av else 0
    bm = statistics.median(bv) if bv else 0
    col = lambda v: f"{v:10.2f}" if v else f"{'-':>10}"
    ratio = f"{am / bm:6.1f}" if am and bm else f"{'-':>6}"
    print(f"{name:48} {col(min(av, default=0))} {col(am)} {col(min(bv, default=0))} {col(bm)} {ratio}  {unit}")
    ca, cb = counters.get(("a", name)), counters.get(("b", name))
    if ca and cb and ca != cb:
        print(f"{'':48} counters differ: A {ca} B {cb}")
PY
# What the programs printed besides (for example growth exponents), per run.
for side in a b; do
  if [[ -s "$tmp/$side.err" ]]; then
    echo "${side^^} stderr:"
    cat "$tmp/$side.err"
  fi
done
