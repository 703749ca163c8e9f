#!/bin/sh
# pdf-load-vs-qpdf.sh [<bench_pdf_load>] [<document.pdf>]
#
# Loads a real many-page PDF document with our reader (bench_pdf_load: the file
# structure and the page tree, then the same with a save of the whole document)
# and times qpdf rewriting the same file, side by side on the same machine, and
# prints the medians of --repeat N runs (5) and their ratios. The document is the
# valgrind manual Debian ships (1.4 MB, several hundred pages), unpacked into
# build-bench/, unless one is given.
set -eu
repeat=5
if [ "${1:-}" = --repeat ]; then repeat=$2; shift 2; fi
bench=${1:-build-bench/bench/bench_pdf_load}
document=${2:-}
[ -x "$bench" ] || { echo "$0: $bench missing (make bench builds it)" >&2; exit 2; }
command -v qpdf >/dev/null || { echo "$0: qpdf missing" >&2; exit 2; }
if [ -z "$document" ]; then
  document=build-bench/valgrind_manual.pdf
  mkdir -p build-bench
  [ -s "$document" ] || gzip -dc /usr/share/doc/valgrind/valgrind_manual.pdf.gz > "$document"
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "document: $document ($(wc -c < "$document") bytes, $(qpdf --show-npages "$document") pages)"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
i=0
while [ $i -lt "$repeat" ]; do
  start=$(date +%s.%N)
  qpdf "$document" "$scratch/rewritten.pdf" || [ $? -eq 3 ]
  end=$(date +%s.%N)
  echo "$start $end" | awk '{ printf "%.6f\n", ($2 - $1) * 1000 }' >> "$scratch/qpdf"
  i=$((i + 1))
done
qpdf_ms=$(median < "$scratch/qpdf")

TINDRAVEL_BENCH_PDF=$document "$bench" --benchmark_repetitions="$repeat" --benchmark_format=csv 2>/dev/null |
  grep '_median"' > "$scratch/ours"
load_ms=$(grep '"BM_PdfLoad/' "$scratch/ours" | cut -d, -f3)
save_ms=$(grep '"BM_PdfLoadAndSave/' "$scratch/ours" | cut -d, -f3)

echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf 'qpdf rewrite          %8.1f ms\n' "$qpdf_ms"
printf 'load                  %8.1f ms   ratio to qpdf %.2f\n' "$load_ms" "$(echo "$load_ms $qpdf_ms" | awk '{ print $1 / $2 }')"
printf 'load and save         %8.1f ms   ratio to qpdf %.2f\n' "$save_ms" "$(echo "$save_ms $qpdf_ms" | awk '{ print $1 / $2 }')"
