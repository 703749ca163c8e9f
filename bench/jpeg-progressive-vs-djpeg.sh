#!/usr/bin/env bash
# Processor time and peak memory of a whole gallery run on one progressive JPEG of
# many scans against djpeg decoding the same file, whole and at 1/8 (the scale the
# gallery decodes such a picture at).
#
#   bench/jpeg-progressive-vs-djpeg.sh [options] [<tindravel>]
#     <tindravel>       the generator (default: build/bin/tindravel)
#     --repeat N        runs of each program; medians are shown (default 3)
#     --size N          the pictures' side (default 8000)
#     --cache DIR       where the files are made once and kept (default build-bench/progressive)
#
# The files: a flat and a noisy picture of N x N written by cjpeg (colour 4:4:4,
# quality 90), each rewritten losslessly by libjpeg with a scan script: one scan
# for each component and coefficient (192 scans), and for the noisy one also 576
# scans of single coefficients refined a bit at a time (more than the 500 a file
# may have: the gallery refuses it before decoding any scan). jpegtran -scans reads
# at most 100 scans, so the script compiles a small rewriter against libjpeg (cc
# and libjpeg's headers, as the build has them). The gallery runs with one worker
# (-t 1 -v 80 -u 600). Times come from /usr/bin/time -v (user + system).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
repeat=3
size=8000
cache=$root/build-bench/progressive
generator=$root/build/bin/tindravel
read_options "repeat size cache" "$@"
need_tools cjpeg djpeg cc python3 /usr/bin/time
run_on=()
mkdir -p "$cache"

# rescan IN OUT SCRIPT: IN rewritten with the scans of SCRIPT, one a line
# "c...: Ss Se Ah Al;" as jpegtran reads them.
if [ ! -x "$cache/rescan" ]; then
  cat > "$cache/rescan.c" <<'C'
#include <stdio.h>
#include <string.h>
#include <jpeglib.h>
int main(int argc, char** argv) {
  struct jpeg_decompress_struct in; struct jpeg_compress_struct out; struct jpeg_error_mgr e1, e2;
  static jpeg_scan_info scans[4096];
  char line[256]; int n = 0;
  FILE *src = fopen(argv[1], "rb"), *dst = fopen(argv[2], "wb"), *script = fopen(argv[3], "r");
  if (!src || !dst || !script) return 1;
  while (n < 4096 && fgets(line, sizeof line, script)) {
    char *colon = strchr(line, ':'), *p = line; int used, k = 0;
    if (!colon) continue;
    *colon = 0;
    while (k < MAX_COMPS_IN_SCAN && sscanf(p, "%d%n", &scans[n].component_index[k], &used) == 1) { k++; p += used; }
    scans[n].comps_in_scan = k;
    if (sscanf(colon + 1, "%d %d %d %d", &scans[n].Ss, &scans[n].Se, &scans[n].Ah, &scans[n].Al) == 4) n++;
  }
  in.err = jpeg_std_error(&e1); out.err = jpeg_std_error(&e2);
  jpeg_create_decompress(&in); jpeg_create_compress(&out);
  jpeg_stdio_src(&in, src); jpeg_read_header(&in, TRUE);
  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
  jpeg_copy_critical_parameters(&in, &out);
  out.scan_info = scans; out.num_scans = n; out.optimize_coding = TRUE;
  jpeg_stdio_dest(&out, dst);
  jpeg_write_coefficients(&out, coefficients);
  jpeg_finish_compress(&out); jpeg_finish_decompress(&in);
  return fclose(dst) != 0;
}
C
  cc -O2 -o "$cache/rescan" "$cache/rescan.c" -ljpeg
fi

# The scripts: 192 single-band scans, and 576 by successive approximation.
python3 - "$cache" <<'PY'
import sys
folder = sys.argv[1]
single = [f"{c}: 0 0 0 0;" for c in range(3)] + [f"{c}: {k} {k} 0 0;" for k in range(1, 64) for c in range(3)]
open(f"{folder}/192.txt", "w").write("\n".join(single) + "\n")
# Each coefficient first sent without its low bits, then refined a bit at a time;
# bands in turn get more bits until the scans make 576.
bits = {(c, k): (10 if k == 0 else 0) for c in range(3) for k in range(64)}
keys = [(c, k) for k in range(1, 64) for c in range(3)]
i = 0
while sum(b + 1 for b in bits.values()) < 576:
    key = keys[i % len(keys)]
    bits[key] = min(bits[key] + 1, 10)
    i += 1
scans = [f"{c}: {k} {k} 0 {bits[(c, k)]};" for k in range(64) for c in range(3)]
for a in range(10, 0, -1):
    scans += [f"{c}: {k} {k} {a} {a - 1};" for k in range(64) for c in range(3) if bits[(c, k)] >= a]
open(f"{folder}/576.txt", "w").write("\n".join(scans) + "\n")
PY

make_file() {  # make_file NAME KIND SCRIPT
  local file=$cache/$1/picture.jpg
  [ -s "$file" ] && return
  mkdir -p "$cache/$1"
  python3 - "$cache/$1/picture.ppm" "$size" "$2" <<'PY'
import os, sys
path, side, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(path, "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (side, side))
    row = bytes([120, 140, 160]) * side
    for _ in range(side):
        f.write(os.urandom(3 * side) if kind == "noisy" else row)
PY
  cjpeg -quality 90 -sample 1x1 -outfile "$cache/$1/plain.jpg" "$cache/$1/picture.ppm"
  "$cache/rescan" "$cache/$1/plain.jpg" "$file" "$cache/$3.txt"
  rm -f "$cache/$1/picture.ppm" "$cache/$1/plain.jpg"
}
make_file flat192 flat 192
make_file noisy192 noisy 192
make_file noisy576 noisy 576

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "$(machine_load); $repeat runs each, medians of processor time"
for name in flat192 noisy192 noisy576; do
  file=$cache/$name/picture.jpg
  whole=() eighth=() ours=()
  for ((run = 0; run < repeat; ++run)); do
    measure sh -c 'djpeg -dct float "$0" > /dev/null || true' "$file"; whole+=("$cpu")
    measure sh -c 'djpeg -dct float -scale 1/8 "$0" > /dev/null || true' "$file"; eighth+=("$cpu")
    rm -rf "$out/gallery"
    measure sh -c '"$0" "$@" || true' "$generator" -t 1 -v 80 -u 600 -i "$cache/$name/*.jpg" -o "$out/gallery"
    ours+=("$cpu")
  done
  printf '%-9s %6d KB: djpeg %.2f s, at 1/8 %.2f s; gallery %.2f s (%d MB), ratio to djpeg at 1/8 %.2f\n' \
    "$name" $(($(wc -c < "$file") / 1024)) "$(median "${whole[@]}")" "$(median "${eighth[@]}")" \
    "$(median "${ours[@]}")" $((peak / 1024)) "$(awk -v a="$(median "${ours[@]}")" -v b="$(median "${eighth[@]}")" 'BEGIN { print a / b }')"
done
