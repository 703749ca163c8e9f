#!/usr/bin/env bash
# Picture quality of the gallery generator's reductions on real photos: PSNR of its
# full-size picture (600) and thumbnail (80) against ImageMagick's -resize of the same
# photo (kept at 16 bits: ImageMagick's 8-bit output of it is half a level low on
# average), beside ImageMagick's own JPEG of that -resize at the same quality (what
# the generator's files would be if ImageMagick made them) and, when installed,
# vipsthumbnail's.
#
#   bench/resize-quality.sh [options] [<tindravel>]
#     <tindravel>      the generator (default: build/bin/tindravel)
#     --cache DIR      where the work files go (default build-bench/quality)
#
# The photos (bench/photos.sh): a detailed night scene of point lights and a daylight
# photo, plus a made picture of the finest detail (fractal landscape, grain, one-pixel
# checks and three-pixel stripes). Everything is written at JPEG quality 100, which
# leaves the reduction's own error in sight; there the generator's JPEG, ImageMagick's
# default and vipsthumbnail all keep the colour at full resolution. The goal: the
# generator's figure at least that of ImageMagick's JPEG, within what the encoders
# themselves differ by. Needs imagemagick (make deps); vipsthumbnail
# (libvips-tools) and the photos come with make bench.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
cache=$root/build-bench/quality
generator=$root/build/bin/tindravel
read_options "cache" "$@"
need_tools convert compare identify
need_photos

mkdir -p "$cache/in"
ln -sf "$night_photo" "$cache/in/night.jpg"
ln -sf "$day_photo" "$cache/in/day.jpg"
detail=$cache/in/detail.png
if [ ! -s "$detail" ]; then
  echo "Making $detail (4000 x 3000) ..."
  convert -size 4000x3000 -seed 3 plasma:fractal -blur 0x1.5 \
    \( -size 3x1 xc:black -fill white -draw 'point 1,0' -write mpr:stripes +delete \
       -size 1600x1200 tile:mpr:stripes \) -geometry +200+200 -composite \
    \( -size 2x2 xc:black -fill white -draw 'point 1,0' -draw 'point 0,1' -write mpr:checks +delete \
       -size 1200x900 tile:mpr:checks \) -geometry +2400+1600 -composite \
    -seed 5 -attenuate 0.6 +noise Gaussian -type TrueColor PNG24:"$detail"
fi

out=$cache/out
rm -rf "$out"
"$generator" -t 1 -v 80 -u 600 -q 100 -r 100 -i "$cache/in/*.jpg;*.png" -o "$out" >/dev/null

# PSNR in dB of a against b (same size).
psnr() { { compare -metric PSNR "$1" "$2" null: 2>&1 || true; } | awk '{printf "%.1f", $1}'; }

have_vips=0
command -v vipsthumbnail >/dev/null && have_vips=1
echo "Machine: $(machine_load)"
echo "PSNR in dB against ImageMagick's -resize (16 bits) of the same photo, all at JPEG quality 100:"
printf '%-22s %-10s %9s %13s %13s\n' picture size tindravel "IM JPEG" vipsthumbnail
for name in night day detail; do
  source=$(ls "$cache/in/$name".*)
  for pair in "600 images" "80 thumbnails"; do
    set -- $pair
    ours=$out/$2/$name.jpg
    size=$(identify -format '%wx%h' "$ours")
    reference=$cache/reference-$name-$1.png
    convert "$source" -resize "${size}!" -depth 16 PNG48:"$reference"
    convert "$reference" -quality 100 "$cache/im-$name-$1.jpg"
    vips=-
    if [ "$have_vips" = 1 ]; then
      vipsthumbnail "$source" -s "${size}!" -o "$cache/vips-$name-$1.jpg[Q=100]"
      vips=$(psnr "$cache/vips-$name-$1.jpg" "$reference")
    fi
    printf '%-22s %-10s %9s %13s %13s\n' "$name $1 px" "$size" "$(psnr "$ours" "$reference")" \
      "$(psnr "$cache/im-$name-$1.jpg" "$reference")" "$vips"
  done
done
