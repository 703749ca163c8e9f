# shellcheck shell=sh
# Sourced by the PDF bench scripts: a document's load and save by our reader and
# qpdf's rewrite of it, each as a whole process (what a user waits for, not what
# a warm process costs), side by side on one processor.

# Median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# whole_process_vs_qpdf BENCH DOCUMENT REPEAT CORE: REPEAT times, alternating,
# `qpdf DOCUMENT out.pdf` and BENCH's load and save of DOCUMENT (one iteration
# of BM_PdfLoadAndSave, process start and exit included), both pinned to CORE;
# prints the medians of wall time, processor time and peak memory and their
# ratios to qpdf's.
whole_process_vs_qpdf() {
  bench=$1 document=$2 repeat=$3 core=$4
  work=$(mktemp -d)
  i=0
  while [ "$i" -lt "$repeat" ]; do
    taskset -c "$core" /usr/bin/time -f '%e %U %S %M' -o "$work/time" qpdf "$document" "$work/out.pdf" || [ $? -eq 3 ]
    awk '{ printf "%f %f %f\n", $1 * 1000, ($2 + $3) * 1000, $4 / 1024 }' "$work/time" >> "$work/qpdf"
    TINDRAVEL_BENCH_PDF=$document taskset -c "$core" /usr/bin/time -f '%e %U %S %M' -o "$work/time" \
      "$bench" --benchmark_filter=BM_PdfLoadAndSave --benchmark_min_time=0 >/dev/null 2>&1
    awk '{ printf "%f %f %f\n", $1 * 1000, ($2 + $3) * 1000, $4 / 1024 }' "$work/time" >> "$work/ours"
    i=$((i + 1))
  done
  qw=$(cut -d' ' -f1 "$work/qpdf" | median) qc=$(cut -d' ' -f2 "$work/qpdf" | median)
  qm=$(cut -d' ' -f3 "$work/qpdf" | median)
  ow=$(cut -d' ' -f1 "$work/ours" | median) oc=$(cut -d' ' -f2 "$work/ours" | median)
  om=$(cut -d' ' -f3 "$work/ours" | median)
  printf '%s (%s bytes), %s runs each on processor %s:\n' "$document" "$(wc -c < "$document")" "$repeat" "$core"
  printf '  qpdf rewrite    %9.0f ms wall %9.0f ms processor %7.0f MB\n' "$qw" "$qc" "$qm"
  printf '  load and save   %9.0f ms wall %9.0f ms processor %7.0f MB\n' "$ow" "$oc" "$om"
  printf '  ratio to qpdf   %9.2f wall    %9.2f processor    %7.2f memory\n' \
    "$(echo "$ow $qw" | awk '{ print $1 / $2 }')" "$(echo "$oc $qc" | awk '{ print $1 / $2 }')" \
    "$(echo "$om $qm" | awk '{ print $1 / $2 }')"
  rm -rf "$work"
}
