#!/bin/sh
# pdf-load-vs-qpdf.sh [--repeat N] [--core C] [<bench_pdf_load>] [<document.pdf> ... | --small-objects]
#
# Loads and saves PDF documents with our reader (bench_pdf_load, one load and
# save of the whole document per process) and has qpdf rewrite the same files
# (`qpdf in.pdf out.pdf`), each as a whole process pinned to processor C (the
# last one), alternating, --repeat N times (5); prints the medians of wall time,
# processor time and peak memory and their ratios to qpdf's. The document is the
# valgrind manual Debian ships (1.4 MB, several hundred pages), unpacked into
# build-bench/, unless documents are given. --small-objects makes the files of
# many small objects instead (in build-bench/, once): 500,000 small dictionaries
# that qpdf packs into object streams, and 100,000 link annotations that qpdf
# packs and linearizes.
set -eu
repeat=5
core=$(($(getconf _NPROCESSORS_ONLN) - 1))
while :; do
  case ${1:-} in
    --repeat) repeat=$2; shift 2 ;;
    --core) core=$2; shift 2 ;;
    *) break ;;
  esac
done
bench=build-bench/bench/bench_pdf_load
case ${1:-} in *bench_pdf_load) bench=$1; shift ;; esac
[ -x "$bench" ] || { echo "$0: $bench missing (make bench builds it)" >&2; exit 2; }
command -v qpdf >/dev/null || { echo "$0: qpdf missing" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "$0: /usr/bin/time missing (package time)" >&2; exit 2; }
command -v taskset >/dev/null || { echo "$0: taskset missing (package util-linux)" >&2; exit 2; }
mkdir -p build-bench
if [ "${1:-}" = --small-objects ]; then
  command -v python3 >/dev/null || { echo "$0: python3 missing (it makes the files)" >&2; exit 2; }
  set -- build-bench/small-dictionaries-500000.pdf build-bench/link-annotations-100000.pdf
  if [ ! -s "$1" ] || [ ! -s "$2" ]; then
    python3 - build-bench <<'PY'
import sys
folder = sys.argv[1]

def classic(bodies):
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(bodies):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(bodies) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(bodies) + 1, xref)
    return bytes(out)

page = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100]"
node = b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
bodies = [b"<< /Type /Catalog /Pages 2 0 R /Extra 4 0 R >>", node, page + b" >>", b""]
bodies[3] = b"[" + b" ".join(b"%d 0 R" % (5 + i) for i in range(500000)) + b"]"
bodies += [b"<< /K %d >>" % i for i in range(500000)]
open(folder + "/small-dictionaries-500000-classic.pdf", "wb").write(classic(bodies))
bodies = [b"<< /Type /Catalog /Pages 2 0 R >>", node, b""]
bodies[2] = page + b" /Annots [" + b" ".join(b"%d 0 R" % (4 + i) for i in range(100000)) + b"] >>"
bodies += [b"<< /Type /Annot /Subtype /Link /Rect [%d 0 %d 1] /Border [0 0 0] "
           b"/A << /S /URI /URI (https://example.org/%d) >> >>" % (i % 100, i % 100, i) for i in range(100000)]
open(folder + "/link-annotations-100000-classic.pdf", "wb").write(classic(bodies))
PY
    qpdf --object-streams=generate build-bench/small-dictionaries-500000-classic.pdf "$1"
    qpdf --object-streams=generate --linearize build-bench/link-annotations-100000-classic.pdf "$2"
  fi
fi
if [ $# -eq 0 ]; then
  set -- build-bench/valgrind_manual.pdf
  [ -s "$1" ] || gzip -dc /usr/share/doc/valgrind/valgrind_manual.pdf.gz > "$1"
fi
root=$(dirname "$0")
. "$root/pdf-whole-process.sh"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for document in "$@"; do
  whole_process_vs_qpdf "$bench" "$document" "$repeat" "$core"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
