#!/usr/bin/env bash
# Peak memory of the gallery generator on large pictures decoded whole, with one
# worker and with several: six 24-megapixel PNGs with alpha (each about 300 MB of
# work, more than the default budget, so they are made one after the other), then
# the same with a budget large enough to hold them all (the peak without a budget).
# Prints the peaks and their ratios to one worker's, and checks that every run's
# files are those of one worker.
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
peak() {  # workers budget-MB -> peak resident KB
    TINDRAVEL_WORKERS=$1 TINDRAVEL_MEMORY_MB=$2 /usr/bin/time -f %M -o "$work/peak" \
        "$program" -t 1 -v 80 -u 600 -i "$work/pics/*.png" -o "$work/out-$1-$2" >/dev/null
    cat "$work/peak"
}
one=$(peak 1 256)
six=$(peak 6 256)
unbounded=$(peak 6 100000)
awk -v a="$one" -v b="$six" -v c="$unbounded" 'BEGIN {
    printf "one worker:                    %6.0f MB\n", a / 1024
    printf "six workers, default budget:   %6.0f MB  (%.2fx)\n", b / 1024, b / a
    printf "six workers, budget unbounded: %6.0f MB  (%.2fx)\n", c / 1024, c / a }'
for out in out-6-256 out-6-100000; do
    diff -r "$work/out-1-256" "$work/$out" >/dev/null && echo "$out: the files of one worker" || echo "$out: DIFFERENT files"
done
