#!/usr/bin/env bash
# Whole-run speed and memory of the gallery generator against ImageMagick and
# vipsthumbnail doing the same work: for each of N 12-megapixel photos, one picture
# fitted into 600 x 600 and one thumbnail fitted into 80 x 80, both JPEG quality 75.
#
#   bench/gallery-vs-imagemagick.sh [options] [<tindravel>]
#     <tindravel>       the generator (default: build/bin/tindravel)
#     --count N         number of photos (default 8)
#     --cores N         run everything on the first N processors this shell may use
#                       (taskset; default: all of them)
#     --repeat N        runs of each program; medians are shown (default 5)
#     --cache DIR       where the photos are made once and kept (default build-bench/photos)
#
# The photos are 4000 x 3000 crops, mirrored or not, of the two real photos of
# bench/photos.sh (a detailed night scene of point lights, a daylight photo), saved as
# a camera saves them (JPEG quality 92, chroma halved both ways). ImageMagick decodes
# each photo once and writes both images from it (-write), one process per photo, with
# its own threads; vipsthumbnail (libvips-tools) makes the pictures in one run and the
# thumbnails in a second, each decoding at a reduced size; the generator makes the
# whole gallery in one run. Times come from /usr/bin/time -v: wall clock, processor
# time (user + system) and peak resident memory of the largest process. The machine's
# load is shown before and after: on a shared machine, compare runs made alike.
# Needs imagemagick and time (make deps); libvips-tools and the photos come with
# make bench.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
count=8
cores=""
repeat=5
cache=$root/build-bench/photos
generator=$root/build/bin/tindravel
read_options "count cores repeat cache" "$@"
need_tools convert identify /usr/bin/time taskset
need_photos

# The processors to run on: the first N of those this shell may use.
run_on=()
if [ -n "$cores" ]; then
  allowed=$(taskset -cp $$ | sed 's/.*: //')
  list=$(python3 -c '
import sys
cpus = []
for part in sys.argv[1].split(","):
    a, _, b = part.partition("-")
    cpus += range(int(a), int(b or a) + 1)
print(",".join(map(str, cpus[: int(sys.argv[2])])))' "$allowed" "$cores")
  run_on=(taskset -c "$list")
fi
used_cores=${cores:-$(processors)}

# The photos: crops of the two real photos, made once.
make_photos() {
  mkdir -p "$cache"
  local i name source x y flop
  for ((i = 1; i <= count; i++)); do
    name=$(printf 'photo-%02d.jpg' "$i")
    [ -s "$cache/$name" ] && continue
    if ((i % 2)); then source=$night_photo; x=$(( (i * 37) % 96 )); y=$(( (i * 131) % 1096 ))
    else source=$day_photo; x=$(( (i * 389) % 2028 )); y=$(( (i * 53) % 391 )); fi
    flop=()
    (( (i / 2) % 2 )) && flop=(-flop)
    echo "Making $cache/$name ..."
    convert "$source" -crop "4000x3000+$x+$y" +repage "${flop[@]}" -sampling-factor 2x2 -quality 92 "$cache/$name"
  done
}

# ImageMagick's way: one process per photo, one decode, both images written from it.
imagemagick_run() {
  local out=$1 photo name
  for photo in "$cache"/photo-*.jpg; do
    name=$(basename "$photo")
    convert "$photo" \( +clone -resize 600x600 -quality 75 -write "$out/images/$name" +delete \) \
      -resize 80x80 -quality 75 "$out/thumbnails/$name"
  done
}

# vipsthumbnail's way: the pictures, then the thumbnails, each run over every photo.
vips_run() {
  local out=$1
  vipsthumbnail -s 600 -o "$out/images/%s.jpg[Q=75]" "$cache"/photo-*.jpg
  vipsthumbnail -s 80 -o "$out/thumbnails/%s.jpg[Q=75]" "$cache"/photo-*.jpg
}

# Repeats a tool's run; sets its median wall and processor time and its largest peak.
measure_runs() {
  local label=$1 walls=() cpus=() peaks=() r
  shift
  for ((r = 0; r < repeat; r++)); do
    rm -rf "$work/$label"
    mkdir -p "$work/$label/images" "$work/$label/thumbnails"
    measure "$@" "$work/$label"
    walls+=("$wall") cpus+=("$cpu") peaks+=("$peak")
  done
  median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
  m_wall=$(median "${walls[@]}")
  m_cpu=$(median "${cpus[@]}")
  m_peak=$(printf '%s\n' "${peaks[@]}" | sort -g | tail -1)
  awk -v label="$label" -v wall="$m_wall" -v cpu="$m_cpu" -v peak="$m_peak" -v n="$count" \
    -v walls="$(printf '%s ' "${walls[@]}")" 'BEGIN {
    printf "%-12s wall %6.2f s (%4.0f ms per photo)  processor %6.2f s  peak memory %6.1f MiB  [walls: %s]\n",
      label, wall, 1000 * wall / n, cpu, peak / 1024, walls }'
}

make_photos
echo
echo "Photos: $count JPEGs of 4000 x 3000 in $cache"
echo "Work per photo: a picture fitted into 600 x 600 and a thumbnail into 80 x 80, JPEG quality 75"
echo "Processors used: $used_cores${run_on[*]:+ (${run_on[*]})}; $repeat runs each, medians"
echo "Before: $(machine_load)"
echo

work=$root/build-bench/gallery-run
rm -rf "$work"
mkdir -p "$work"
export -f imagemagick_run vips_run
export cache
measure_runs imagemagick bash -c 'imagemagick_run "$1"' _
im_wall=$m_wall im_cpu=$m_cpu im_peak=$m_peak
have_vips=0
if command -v vipsthumbnail >/dev/null; then
  have_vips=1
  measure_runs vipsthumbnail bash -c 'vips_run "$1"' _
  vips_wall=$m_wall vips_cpu=$m_cpu vips_peak=$m_peak
fi
measure_runs tindravel "$generator" -t 1 -v 80 -u 600 -i "$cache/photo-*.jpg" -o
written=$(find "$work/tindravel/images" "$work/tindravel/thumbnails" -type f | wc -l)
[ "$written" -eq $((2 * count)) ] || echo "warning: tindravel wrote $written images, expected $((2 * count))" >&2
echo
echo "After: $(machine_load)"
awk -v tw="$m_wall" -v tc="$m_cpu" -v tp="$m_peak" -v iw="$im_wall" -v ic="$im_cpu" -v ip="$im_peak" \
  -v vw="${vips_wall:-0}" -v vc="${vips_cpu:-0}" -v vp="${vips_peak:-0}" -v cores="$used_cores" 'BEGIN {
  printf "On %s processors: tindravel / ImageMagick: wall %.3f, processor %.3f, peak memory %.2f\n",
    cores, tw / iw, tc / ic, tp / ip
  if (vw > 0) printf "On %s processors: tindravel / vipsthumbnail: wall %.3f, processor %.3f, peak memory %.2f\n",
    cores, tw / vw, tc / vc, tp / vp
}'
