#!/bin/sh
# Runs bench_image_edit_routes (the image-editing object's routed operations, built-in
# kernel against the advanced library) pinned to one processor and to two with
# taskset, REPEATS times each (the two paths' runs interleaved at random), and
# prints per operation the ratio of the medians
# (built-in time / library time; above 1 the library is faster), wall clock and
# processor time, with the load average before and after each run.
#
#   bench/advanced-routes.sh [<bench_image_edit_routes>] [--one CPU] [--two CPU,CPU] [--repeats N]
#
# Defaults: build-bench/bench/bench_image_edit_routes, processors 6 and 6,7, 7 repeats.
set -eu
bench=build-bench/bench/bench_image_edit_routes
one=6
two=6,7
repeats=7
while [ $# -gt 0 ]; do
    case "$1" in
        --one) one=$2; shift 2 ;;
        --two) two=$2; shift 2 ;;
        --repeats) repeats=$2; shift 2 ;;
        *) bench=$1; shift ;;
    esac
done
[ -x "$bench" ] || { echo "no benchmark program at $bench (make bench builds it)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

for cpus in "$one" "$two"; do
    echo "taskset -c $cpus, load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
    # Runs of the two paths interleaved at random, so both see the same load.
    taskset -c "$cpus" "$bench" --benchmark_repetitions="$repeats" --benchmark_report_aggregates_only=true \
        --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 \
        --benchmark_format=json --benchmark_out="$out/$cpus.json" --benchmark_out_format=json >/dev/null
    echo "taskset -c $cpus, load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
done

python3 - "$out/$one.json" "$out/$two.json" "$one" "$two" <<'EOF'
import json, sys
def medians(path):
    runs = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name, arg = b["run_name"].split("/")[:2]
        runs.setdefault(name, {})[arg] = (b["real_time"], b["cpu_time"])
    return runs
tables = [medians(sys.argv[1]), medians(sys.argv[2])]
print("%-24s %28s %28s" % ("", "one processor (" + sys.argv[3] + ")", "two processors (" + sys.argv[4] + ")"))
print("%-24s %9s %9s %8s %9s %9s %8s" % ("operation", "built-in", "library", "ratio", "built-in", "library", "ratio"))
print("%-24s %9s %9s %8s %9s %9s %8s" % ("", "ms", "ms", "wall/cpu", "ms", "ms", "wall/cpu"))
for name in tables[0]:
    row = "%-24s" % name
    for t in tables:
        (bw, bc), (lw, lc) = t[name]["0"], t[name]["1"]
        row += " %9.1f %9.1f %4.2f/%4.2f" % (bw, lw, bw / lw, bc / lc)
    print(row)
EOF
