#!/usr/bin/env bash
# Peak memory and wall time of the gallery generator on large pictures decoded
# whole, with one worker and with six: six 24-megapixel PNGs with alpha (each about
# 300 MB of work), six workers under a 256 MB budget (each picture more than it, so
# they are made one after the other), under the default budget (an eighth of the
# memory the process may use, at least 256 MB and at most 4 GB), and under a budget large
# enough to hold them all (the peak without a budget). Prints the peaks and wall
# times and their ratios to one worker's, and checks that every run's files are
# those of one worker.
#
#   bench/gallery-memory.sh [<tindravel>]      (default: build/bin/tindravel)
#
# Needs imagemagick and GNU time (make deps).
set -euo pipefail
program=$(realpath "${1:-build/bin/tindravel}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/pics"
for i in 0 1 2 3 4 5; do
    convert -size 6000x4000 gradient:red-blue -alpha set -channel A -evaluate set $((40 + i))% +channel \
        "$work/pics/p$i.png"
done
run() {  # workers budget-MB ("" for the default) -> "peak-KB wall-seconds"
    if [ -n "$2" ]; then export TINDRAVEL_MEMORY_MB=$2; else unset TINDRAVEL_MEMORY_MB; fi
    TINDRAVEL_WORKERS=$1 /usr/bin/time -f '%M %e' -o "$work/peak" \
        "$program" -t 1 -v 80 -u 600 -i "$work/pics/*.png" -o "$work/out-$1-${2:-default}" >/dev/null
    cat "$work/peak"
}
one=$(run 1 "")
six=$(run 6 256)
default=$(run 6 "")
unbounded=$(run 6 100000)
awk -v a="$one" -v b="$six" -v c="$default" -v d="$unbounded" 'BEGIN {
    split(a, A, " "); split(b, B, " "); split(c, C, " "); split(d, D, " ")
    printf "one worker:                    %6.0f MB %6.1f s\n", A[1] / 1024, A[2]
    printf "six workers, 256 MB budget:    %6.0f MB %6.1f s  (%.2fx the peak, %.2fx the time)\n", B[1] / 1024, B[2], B[1] / A[1], B[2] / A[2]
    printf "six workers, default budget:   %6.0f MB %6.1f s  (%.2fx the peak, %.2fx the time)\n", C[1] / 1024, C[2], C[1] / A[1], C[2] / A[2]
    printf "six workers, budget unbounded: %6.0f MB %6.1f s  (%.2fx the peak, %.2fx the time)\n", D[1] / 1024, D[2], D[1] / A[1], D[2] / A[2] }'
echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for out in out-6-256 out-6-default out-6-100000; do
    diff -r "$work/out-1-default" "$work/$out" >/dev/null && echo "$out: the files of one worker" || echo "$out: DIFFERENT files"
done
