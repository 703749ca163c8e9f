#!/bin/sh
# pdf-round-robin-vs-qpdf.sh [--repeat N] [<bench_pdf_load>] [<pages> <streams>]
#
# Makes a file whose objects are read round-robin across many object streams
# (20,000 pages in 1,101 Flate coded streams by default: each page and its
# resources, about 350 bytes each, in streams of their own, so that neighbouring
# pages lie in different streams) and times our load and save of it
# (bench_pdf_load) beside `qpdf in.pdf out.pdf`, each as a whole process pinned
# to the last processor: the medians of --repeat N runs (5) of wall time,
# processor time (the fairer figure on a shared machine) and peak memory, and
# their ratios.
set -eu
repeat=5
if [ "${1:-}" = --repeat ]; then repeat=$2; shift 2; fi
bench=${1:-build-bench/bench/bench_pdf_load}
pages=${2:-20000}
streams=${3:-1101}
command -v python3 >/dev/null || { echo "$0: python3 missing (it makes the file)" >&2; exit 2; }
mkdir -p build-bench
document=build-bench/round-robin-$pages-$streams.pdf
python3 - "$document" "$pages" "$streams" <<'PY'
import sys, zlib
path, pages, streams = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
bodies = [b"<< /Type /Catalog /Pages 2 0 R >>", b""]
packed, kids = [], []
for i in range(pages):
    page = len(bodies) + 1
    kids.append(b"%d 0 R" % page)
    bodies.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources %d 0 R >>" % (page + 1))
    bodies.append(b"<< /ProcSet [/PDF /Text] /Name (%d) /Pad (%s) >>" % (i, b"p" * 280))
    packed += [page, page + 1]
bodies[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % pages
first_stream = len(bodies) + 1
xref_number = first_stream + streams
headers = [[] for _ in range(streams)]
datas = [[] for _ in range(streams)]
sizes = [0] * streams
where = {}
for i, number in enumerate(packed):
    k = i % streams
    headers[k].append(b"%d %d" % (number, sizes[k]))
    where[number] = (first_stream + k, len(headers[k]) - 1)
    body = bodies[number - 1] + b"\n"
    datas[k].append(body)
    sizes[k] += len(body)
out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
offsets = {}
for n in range(1, first_stream):
    if n in where:
        continue
    offsets[n] = len(out)
    out += b"%d 0 obj\n" % n + bodies[n - 1] + b"\nendobj\n"
for k in range(streams):
    number = first_stream + k
    offsets[number] = len(out)
    header = b" ".join(headers[k]) + b" "
    data = zlib.compress(header + b"".join(datas[k]), 9)
    out += b"%d 0 obj\n<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n" % (
        number, len(headers[k]), len(header), len(data))
    out += data + b"\nendstream\nendobj\n"
offsets[xref_number] = len(out)
rows = bytearray(b"\x00\x00\x00\x00\x00\xff\xff")
for n in range(1, xref_number + 1):
    if n in where:
        stream, index = where[n]
        rows += bytes([2]) + stream.to_bytes(4, "big") + index.to_bytes(2, "big")
    else:
        rows += bytes([1]) + offsets[n].to_bytes(4, "big") + b"\x00\x00"
out += b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /Length %d >>\nstream\n" % (
    xref_number, xref_number + 1, len(rows))
out += rows + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % offsets[xref_number]
open(path, "wb").write(out)
PY
[ -x "$bench" ] || { echo "$0: $bench missing (make bench builds it)" >&2; exit 2; }
command -v qpdf >/dev/null || { echo "$0: qpdf missing" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "$0: /usr/bin/time missing (package time)" >&2; exit 2; }
command -v taskset >/dev/null || { echo "$0: taskset missing (package util-linux)" >&2; exit 2; }
. "$(dirname "$0")/pdf-whole-process.sh"
echo "$pages pages in $streams object streams"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
whole_process_vs_qpdf "$bench" "$document" "$repeat" "$(($(getconf _NPROCESSORS_ONLN) - 1))"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
