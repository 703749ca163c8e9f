#!/usr/bin/env bash
# Whole-run speed and memory of the gallery generator against ImageMagick doing the same
# work: for each of N photo-like 12-megapixel JPEGs, one picture fitted into 600 x 600 and
# one thumbnail fitted into 80 x 80, both JPEG quality 75.
#
#   bench/gallery-vs-imagemagick.sh [options] [<tindravel>]
#     <tindravel>       the generator (default: build/bin/tindravel); when it does not
#                       exist, ImageMagick is timed alone
#     --count N         number of photos (default 20)
#     --cache DIR       where the photos are made once and kept (default build-bench/photos)
#     --im-threads N    ImageMagick's thread limit (default: ImageMagick's own choice)
#
# Times come from /usr/bin/time -v: wall clock, CPU (user + system) and peak resident
# memory of the largest process. Needs imagemagick and time (make deps).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
count=20
cache=$root/build-bench/photos
generator=$root/build/bin/tindravel
im_threads=""
while [ $# -gt 0 ]; do
  case $1 in
    --count) count=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
    --im-threads) im_threads=$2; shift 2 ;;
    -h | --help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "$0: unknown option $1" >&2; exit 2 ;;
    *) generator=$1; shift ;;
  esac
done
for tool in convert identify /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (make deps)" >&2; exit 2; }
done
if [ -n "$im_threads" ]; then
  export MAGICK_THREAD_LIMIT=$im_threads
fi

width=4000
height=3000

# The photos: one fractal landscape under a sky, made once; then per photo mirrored or
# not, tinted, given a sun at its own place and its own grain, so no two files are alike.
make_photos() {
  mkdir -p "$cache"
  local base=$cache/.base.miff i name sun_x sun_y flop hue
  for ((i = 1; i <= count; i++)); do
    name=$(printf 'photo-%02d.jpg' "$i")
    [ -s "$cache/$name" ] && continue
    if [ ! -s "$base" ]; then
      echo "Making the base landscape ($width x $height) ..."
      convert -size "${width}x${height}" gradient:'#4c7fc0-#f3e7cf' \
        \( -size "${width}x${height}" -seed 5 plasma:fractal -blur 0x1.2 -colorspace gray -auto-level \
           \( -size 1x256 gradient:'#f1e6c8-#16301a' \) -clut \) \
        \( -size "${width}x${height}" gradient:black-white -level 40%,47% \) -composite "$base"
    fi
    echo "Making $cache/$name ..."
    sun_x=$(( 300 + (i * 577) % (width - 600) ))
    sun_y=$(( 250 + (i * 131) % 700 ))
    flop=()
    (( i % 2 )) || flop=(-flop)
    hue=$(( 90 + (i * 7) % 21 ))
    convert "$base" "${flop[@]}" -modulate "$((95 + i % 10)),100,$hue" \
      -fill '#fff4d6' -draw "circle $sun_x,$sun_y $sun_x,$((sun_y + 110))" \
      -seed "$i" -attenuate 0.35 +noise Gaussian -sampling-factor 2x2 -quality 90 "$cache/$name"
  done
  rm -f "$base"
}

# Runs a command under /usr/bin/time -v; sets wall, cpu (seconds) and peak (kilobytes).
measure() {
  local report
  report=$(mktemp)
  if ! /usr/bin/time -v -o "$report" "$@" >/dev/null 2>"$report.err"; then
    cat "$report.err" >&2
    rm -f "$report" "$report.err"
    return 1
  fi
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
    n = split($2, t, ":"); s = 0; for (k = 1; k <= n; k++) s = s * 60 + t[k]; print s }' "$report")
  cpu=$(awk -F': ' '/User time/ {u = $2} /System time/ {s = $2} END {print u + s}' "$report")
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$report")
  rm -f "$report" "$report.err"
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

summary() {
  awk -v label="$1" -v wall="$2" -v cpu="$3" -v peak="$4" -v n="$count" 'BEGIN {
    printf "%-12s wall %7.2f s (%4.0f ms per photo)  CPU %7.2f s  peak memory %6.1f MiB\n",
      label, wall, 1000 * wall / n, cpu, peak / 1024 }'
}

make_photos
decoded_mib=$(awk -v w="$width" -v h="$height" 'BEGIN { printf "%.1f", w * h * 3 / 1048576 }')
echo
echo "Photos: $count JPEGs of $width x $height in $cache (one decoded picture: $decoded_mib MiB)"
echo "Work per photo: a picture fitted into 600 x 600 and a thumbnail into 80 x 80, JPEG quality 75"
echo "ImageMagick threads: ${MAGICK_THREAD_LIMIT:-its own default}"
echo

work=$root/build-bench/gallery-run
rm -rf "$work"
mkdir -p "$work/imagemagick/images" "$work/imagemagick/thumbnails"
export -f imagemagick_run
export cache
measure bash -c 'imagemagick_run "$1"' _ "$work/imagemagick"
im_wall=$wall im_cpu=$cpu im_peak=$peak
summary ImageMagick "$im_wall" "$im_cpu" "$im_peak"

if [ ! -x "$generator" ]; then
  echo "tindravel    not measured: the generator is missing ($generator does not exist yet)"
  exit 0
fi

measure "$generator" -t 1 -v 80 -u 600 -i "$cache/*.jpg" -o "$work/tindravel"
summary tindravel "$wall" "$cpu" "$peak"
written=$(find "$work/tindravel/images" "$work/tindravel/thumbnails" -type f 2>/dev/null | wc -l)
if [ "$written" -ne $((2 * count)) ]; then
  echo "warning: tindravel wrote $written images, expected $((2 * count))" >&2
fi
echo
awk -v tw="$wall" -v iw="$im_wall" -v tc="$cpu" -v ic="$im_cpu" -v tp="$peak" -v ip="$im_peak" -v d="$decoded_mib" 'BEGIN {
  printf "tindravel / ImageMagick: wall time %.3f, CPU time %.3f, peak memory %.2f\n", tw / iw, tc / ic, tp / ip
  printf "tindravel peak memory: %.2f decoded pictures\n", tp / 1024 / d
}'
