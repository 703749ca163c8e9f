#!/usr/bin/env bash
# Picture quality of the gallery generator's reductions: PSNR of its full-size picture
# (600) and thumbnail (80) against ImageMagick's -resize of the same detailed picture,
# and, for scale, of ImageMagick's point sampling (-sample) against the same reference.
#
#   bench/resize-quality.sh [options] [<tindravel>]
#     <tindravel>      the generator (default: build/bin/tindravel)
#     --cache DIR      where the test picture is made once and kept (default build-bench/quality)
#
# The picture (4000 x 3000, lossless PNG) is a blurred fractal landscape with grain,
# one-pixel checks and three-pixel stripes: the detail that sampling turns into moire
# and speckle. The generator writes JPEG at quality 100; its chroma subsampling costs
# some dB of its own, most at thumbnail size, so the reduction is also compared with
# the reference saved the same way. The goal is 35 dB or more at both sizes. Needs
# imagemagick (make deps).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=$root/build-bench/quality
generator=$root/build/bin/tindravel
while [ $# -gt 0 ]; do
  case $1 in
    --cache) cache=$2; shift 2 ;;
    -h | --help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "$0: unknown option $1" >&2; exit 2 ;;
    *) generator=$1; shift ;;
  esac
done
for tool in convert compare; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (make deps)" >&2; exit 2; }
done
[ -x "$generator" ] || { echo "$0: the generator is missing ($generator)" >&2; exit 2; }

mkdir -p "$cache/in"
picture=$cache/in/detail.png
if [ ! -s "$picture" ]; then
  echo "Making $picture (4000 x 3000) ..."
  convert -size 4000x3000 -seed 3 plasma:fractal -blur 0x1.5 \
    \( -size 3x1 xc:black -fill white -draw 'point 1,0' -write mpr:stripes +delete \
       -size 1600x1200 tile:mpr:stripes \) -geometry +200+200 -composite \
    \( -size 2x2 xc:black -fill white -draw 'point 1,0' -draw 'point 0,1' -write mpr:checks +delete \
       -size 1200x900 tile:mpr:checks \) -geometry +2400+1600 -composite \
    -seed 5 -attenuate 0.6 +noise Gaussian -type TrueColor PNG24:"$picture"
fi

out=$cache/out
rm -rf "$out"
"$generator" -t 1 -v 80 -u 600 -q 100 -r 100 -i "$cache/in/*.png" -o "$out" >/dev/null

# PSNR in dB of a against b (same size).
psnr() { compare -metric PSNR "$1" "$2" null: 2>&1 | awk '{print $1}'; }

echo "Picture: $picture"
echo "PSNR in dB against ImageMagick's -resize (lossless), against the same saved as the generator"
echo "saves (JPEG quality 100, chroma halved both ways), the cost of that JPEG alone, and point"
echo "sampling against -resize for scale:"
for pair in "600 images" "80 thumbnails"; do
  set -- $pair
  ours=$out/$2/detail.jpg
  size=$(identify -format '%wx%h' "$ours")
  convert "$picture" -resize "${size}!" "$cache/reference-$1.png"
  convert "$cache/reference-$1.png" -quality 100 -sampling-factor 2x2 "$cache/reference-$1.jpg"
  convert "$picture" -sample "${size}!" "$cache/sampled-$1.png"
  printf '%4s px (%s): tindravel %6s, tindravel against the JPEG reference %6s, JPEG alone %6s, sampling %6s\n' \
    "$1" "$size" "$(psnr "$ours" "$cache/reference-$1.png")" "$(psnr "$ours" "$cache/reference-$1.jpg")" \
    "$(psnr "$cache/reference-$1.jpg" "$cache/reference-$1.png")" "$(psnr "$cache/sampled-$1.png" "$cache/reference-$1.png")"
done
