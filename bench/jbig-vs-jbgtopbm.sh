#!/usr/bin/env bash
# Processor time of a whole gallery run on one JBIG page against jbgtopbm decoding
# the same file, and of the gallery on small streams whose headers announce large
# pages.
#
#   bench/jbig-vs-jbgtopbm.sh [options] [<tindravel>]
#     <tindravel>       the generator (default: build/bin/tindravel)
#     --repeat N        runs of each program; medians are shown (default 5)
#     --cache DIR       where the pages are made once and kept (default build-bench/jbig)
#
# The pages: a Letter page of text (Helvetica 10 on 12, written by ps2pdf) drawn by
# pdftoppm -mono at 1200 dpi and coded by pbmtojbg with its defaults (about 100 KB),
# a blank A1 page at 600 dpi coded by pbmtojbg -q (332 bytes), by pbmtojbg -d 8
# (nine layers, 730 bytes: decoded with its work counted) and with every stripe
# ended by SDRST (-r, 3.1 KB, and -r -d 8, 1 KB), and a blank A4 page at 600 dpi
# announcing a provisional height of 2000000 rows (-Y 2000000, 580 bytes). The gallery runs
# with one worker (-t 1 -v 80 -u 600): it decodes the page and makes a picture and
# a thumbnail of it. Times come from /usr/bin/time -v (user + system).
# Then each small stream (a header and its stripe markers, some with random
# data: what a hostile file can be) goes through the gallery once, its time shown.
# Needs ghostscript, poppler-utils, jbigkit-bin and time (make deps).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
repeat=5
cache=$root/build-bench/jbig
generator=$root/build/bin/tindravel
read_options "repeat cache" "$@"
need_tools ps2pdf pdftoppm pbmtojbg jbgtopbm python3 /usr/bin/time
run_on=()

make_pages() {
  mkdir -p "$cache/text" "$cache/blank" "$cache/blank8" "$cache/reset" "$cache/reset8" "$cache/later" "$cache/small"
  if [ ! -s "$cache/text/page.jbg" ]; then
    awk 'BEGIN {
      srand(63); print "%!PS\n/Helvetica findfont 10 scalefont setfont"
      for (line = 0; line < 54; ++line) {
        words = ""
        while (length(words) < 88) {
          n = 2 + int(rand() * 8)
          for (k = 0; k < n; ++k) words = words sprintf("%c", 97 + int(rand() * 26))
          words = words " "
        }
        printf "72 %d moveto (%s) show\n", 730 - 12 * line, words
      }
      print "showpage" }' > "$cache/text/page.ps"
    ps2pdf -sPAPERSIZE=letter "$cache/text/page.ps" "$cache/text/page.pdf"
    pdftoppm -mono -r 1200 -singlefile "$cache/text/page.pdf" "$cache/text/page"
    pbmtojbg "$cache/text/page.pbm" "$cache/text/page.jbg"
    rm -f "$cache/text/page.pbm" "$cache/text/page.ps"
  fi
  if [ ! -s "$cache/blank/page.jbg" ] || [ ! -s "$cache/reset8/page.jbg" ]; then
    python3 -c 'import sys; w, h = 14043, 19866; sys.stdout.buffer.write(b"P4\n%d %d\n" % (w, h) + bytes((w + 7) // 8 * h))' \
      > "$cache/blank/page.pbm"
    pbmtojbg -q "$cache/blank/page.pbm" "$cache/blank/page.jbg"
    pbmtojbg -d 8 "$cache/blank/page.pbm" "$cache/blank8/page.jbg"
    pbmtojbg -r "$cache/blank/page.pbm" "$cache/reset/page.jbg"
    pbmtojbg -r -d 8 "$cache/blank/page.pbm" "$cache/reset8/page.jbg"
    rm -f "$cache/blank/page.pbm"
  fi
  if [ ! -s "$cache/later/page.jbg" ]; then
    python3 -c 'import sys; w, h = 4960, 7016; sys.stdout.buffer.write(b"P4\n%d %d\n" % (w, h) + bytes((w + 7) // 8 * h))' \
      > "$cache/later/page.pbm"
    pbmtojbg -Y 2000000 "$cache/later/page.pbm" "$cache/later/page.jbg"
    rm -f "$cache/later/page.pbm"
  fi
  # Headers of large pages over their stripe markers, with and without data.
  python3 - "$cache/small" <<'PY'
import random, struct, sys
folder = sys.argv[1]
random.seed(68)
def header(w, h, d, l0, options=0x1C):
    return bytes([0, d, 1, 0]) + struct.pack(">III", w, h, l0) + bytes([8, 0, 3, options])
def markers(w, h, d, l0, options=0x1C, data=0):
    lowest = ((h - 1) >> d) + 1
    out = header(w, h, d, l0, options)
    for _ in range((lowest + l0 - 1) // l0 * (d + 1)):
        out += bytes(random.randrange(255) for _ in range(data)) + b"\xff\x02"
    return out
cases = {
    "a1-markers": markers(14043, 19866, 0, 128),
    "a1-nine-layers-markers": markers(14043, 19866, 8, 2),
    "a0-nine-layers-row-stripes": markers(9933, 14043, 8, 1),
    "a1-one-stripe-random": header(14043, 19866, 0, 19866) + bytes(random.randrange(255) for _ in range(312)),
    "a1-random-in-stripes": markers(14043, 19866, 0, 128, data=2),
    "11000-five-layers": markers(11000, 11000, 5, 344),
    "10000-no-prediction": markers(10000, 10000, 0, 10000, options=0),
    "5700-no-prediction": markers(5700, 5700, 0, 5700, options=0),
    "24000-markers": markers(24000, 24000, 0, 128),
    # Bytes that describe no pixels: a comment buys nothing.
    "26000-no-prediction-comment": header(26000, 26000, 0, 128, 0)
        + b"\xff\x07" + struct.pack(">I", 3200) + b"x" * 3200 + b"\xff\x02" * 204,
    "a1-nine-layers-markers-comment": header(14043, 19866, 8, 2)
        + b"\xff\x07" + struct.pack(">I", 3200) + b"x" * 3200 + markers(14043, 19866, 8, 2)[20:],
}
for name, data in cases.items():
    open(f"{folder}/{name}.jbg", "wb").write(data)
PY
}

# Median of the arguments.
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

make_pages
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "$(machine_load); $repeat runs each, medians of processor time"
for page in text blank blank8 reset reset8 later; do
  file=$cache/$page/page.jbg
  tool=() ours=()
  for ((r = 0; r < repeat; ++r)); do
    measure jbgtopbm "$file" "$out/page.pbm"
    tool+=("$cpu")
    rm -rf "$out/gallery"
    measure "$generator" -t 1 -v 80 -u 600 -i "$cache/$page/*.jbg" -o "$out/gallery"
    ours+=("$cpu")
  done
  awk -v page="$page" -v bytes="$(wc -c < "$file")" -v tool="$(median "${tool[@]}")" -v ours="$(median "${ours[@]}")" \
    'BEGIN { printf "%-6s page (%d bytes): jbgtopbm %.3f s, gallery %.3f s, ratio %.2f\n", page, bytes, tool, ours, ours / tool }'
done
echo "Small streams through the gallery (one run each):"
for file in "$cache"/small/*.jbg; do
  rm -rf "$out/small" "$out/one"
  mkdir -p "$out/one"
  cp "$file" "$out/one/"
  # A refused stream leaves the gallery empty, which the program reports by its exit code.
  measure sh -c '"$0" "$@" || true' "$generator" -t 1 -v 80 -u 600 -i "$out/one/*.jbg" -o "$out/small"
  printf '  %-30s %5d bytes: %.3f s, %d MB\n' "$(basename "$file" .jbg)" "$(wc -c < "$file")" "$cpu" $((peak / 1024))
done
echo "$(machine_load)"
