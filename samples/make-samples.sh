#!/usr/bin/env bash
# Regenerates the sample pictures of this folder with ImageMagick and exiftool
# (Debian: imagemagick, libimage-exiftool-perl). Every random texture has a fixed seed
# and no file carries a time stamp, so a run gives the same files again.
#
#   samples/make-samples.sh [<outdir>]     (default: the folder of this script)
set -euo pipefail

out=${1:-$(cd "$(dirname "$0")" && pwd)}
for tool in convert exiftool awk; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is not installed" >&2; exit 2; }
done
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# No creation or modification dates in PNG files; no profiles or comments anywhere.
clean=(-strip -define png:exclude-chunks=date,time)

# Polygon points of a ridge line across a w x h picture, closed along the bottom:
# <w> <h> <base y as a fraction of h> <amplitude as a fraction of h> <phase>
ridge() {
  awk -v w="$1" -v h="$2" -v base="$3" -v amp="$4" -v phase="$5" 'BEGIN {
    steps = 48
    for (i = 0; i <= steps; i++) {
      x = w * i / steps
      t = x / w * 6.2832
      y = h * (base - amp * (0.55 * sin(2.0 * t + phase) + 0.3 * sin(5.3 * t + 2.1 * phase) + 0.15 * sin(11.7 * t + phase / 3)))
      printf "%d,%d ", x, y
    }
    printf "%d,%d 0,%d", w, h, h
  }'
}

# A layer of <texture> (an image file) cut out below a ridge line.
# <texture> <w> <h> <base> <amp> <phase> <result>
hills() {
  convert "$1" \( -size "${2}x${3}" xc:black -fill white -draw "polygon $(ridge "$2" "$3" "$4" "$5" "$6")" -blur 0x1.2 \) \
    -alpha off -compose CopyOpacity -composite "$7"
}

# A fractal texture in the colours from <dark> to <light>: <result> <w> <h> <seed> <blur> <dark> <light>
texture() {
  convert -size "${2}x${3}" -seed "$4" plasma:fractal -blur "0x$5" -colorspace gray -auto-level \
    \( -size 1x256 "gradient:$7-$6" \) -clut "$1"
}

# A photo-like landscape: sky gradient, a glowing sun, hazy far mountains, textured near
# hills, a darker foreground and a little film grain, written as an MIFF working file.
# <result> <w> <h> <sky top> <sky horizon> <sun x,y as fractions> <far dark-light> <near dark-light> <seed>
scene() {
  local result=$1 w=$2 h=$3 top=$4 horizon=$5 sun=$6 far=$7 near=$8 seed=$9
  local sx sy r
  sx=$(awk -v f="${sun%,*}" -v w="$w" 'BEGIN { printf "%d", f * w }')
  sy=$(awk -v f="${sun#*,}" -v h="$h" 'BEGIN { printf "%d", f * h }')
  r=$(( (w < h ? w : h) / 18 ))
  convert -size "${w}x${h}" "gradient:${top}-${horizon}" "$work/sky.miff"
  convert -size "${w}x${h}" xc:none -fill 'rgba(255,246,214,1)' -draw "circle $sx,$sy $sx,$((sy + r))" \
    \( +clone -blur 0x$((r * 3)) \) -compose screen -composite "$work/sun.miff"
  texture "$work/far-texture.miff" "$w" "$h" "$seed" 4 "${far%-*}" "${far#*-}"
  hills "$work/far-texture.miff" "$w" "$h" 0.58 0.14 "$seed" "$work/far.miff"
  texture "$work/near-texture.miff" "$w" "$h" $((seed + 1)) 1 "${near%-*}" "${near#*-}"
  hills "$work/near-texture.miff" "$w" "$h" 0.76 0.08 $((seed * 2)) "$work/near.miff"
  texture "$work/front-texture.miff" "$w" "$h" $((seed + 2)) 0.6 '#0c0f08' "${near%-*}"
  hills "$work/front-texture.miff" "$w" "$h" 0.92 0.05 $((seed * 3)) "$work/front.miff"
  convert "$work/sky.miff" "$work/sun.miff" -compose over -composite \
    "$work/far.miff" -composite "$work/near.miff" -composite "$work/front.miff" -composite \
    -seed "$seed" -attenuate 0.2 +noise Gaussian "$result"
}

# Landscape and portrait JPEGs, larger than a gallery picture, so both get fitted.
scene "$work/a.miff" 1600 1067 '#4f86c6' '#f6dfb8' 0.72,0.30 '#6f8299-#c9d3de' '#1f3316-#6e8f45' 11
convert "$work/a.miff" "${clean[@]}" -sampling-factor 2x2 -quality 84 "$out/landscape.jpg"

scene "$work/b.miff" 800 1200 '#1d2b53' '#f0a36b' 0.35,0.50 '#4a3b5e-#a8879a' '#140f1c-#4b3a4a' 23
convert "$work/b.miff" "${clean[@]}" -sampling-factor 2x2 -quality 84 "$out/portrait.jpg"

# A camera picture: Exif with maker, model, dates and exposure.
scene "$work/c.miff" 1200 800 '#6fa8dc' '#fff1d6' 0.22,0.38 '#7e95aa-#d5dee6' '#2a4a18-#8aa64c' 37
convert "$work/c.miff" "${clean[@]}" -sampling-factor 2x2 -quality 88 "$out/camera-exif.jpg"
exiftool -q -overwrite_original -all= \
  -Make="Sample Camera Works" -Model="SCW 24 Test" -Software="make-samples.sh" \
  -DateTimeOriginal="2023:06:17 19:42:05" -CreateDate="2023:06:17 19:42:05" -ModifyDate="2023:06:17 19:42:05" \
  -ExposureTime=1/250 -FNumber=8 -ISO=200 -FocalLength=35 -Orientation#=1 \
  -Artist="Tindravel samples" -Copyright="CC0 1.0: no rights reserved" \
  "$out/camera-exif.jpg"

# A phone photo held upright: a portrait picture stored sideways (the sensor's
# landscape rows, turned a quarter anticlockwise) with Exif orientation 6, which says
# to turn it a quarter clockwise to show it.
scene "$work/f.miff" 480 640 '#3d7cc9' '#fbe3c0' 0.30,0.25 '#6d7f96-#c3cfdc' '#27401a-#7c9a48' 89
convert "$work/f.miff" -rotate -90 "${clean[@]}" -sampling-factor 2x2 -quality 80 "$out/phone-portrait.jpg"
exiftool -q -overwrite_original -all= \
  -Make="Sample Phone Works" -Model="SPW Pocket" -Software="make-samples.sh" \
  -DateTimeOriginal="2024:05:04 08:15:30" -Orientation#=6 \
  "$out/phone-portrait.jpg"

# A JPEG smaller than a thumbnail: copied unchanged into a gallery.
convert "$work/a.miff" -resize 64x43 "${clean[@]}" -quality 90 "$out/tiny.jpg"

# A PNG with transparency: a shaded sphere with a soft shadow and a translucent ring.
convert -size 400x300 xc:none \
  \( -size 200x200 radial-gradient:'#ffe08a'-'#d9481c' -roll -30-30 \
     \( -size 200x200 xc:black -fill white -draw 'circle 100,100 100,4' \) -alpha off -compose CopyOpacity -composite \
     \( +clone -background black -shadow 55x10+10+14 \) +swap -background none -compose over -layers merge +repage \) \
  -gravity center -compose over -composite \
  -fill none -stroke 'rgba(80,160,230,0.55)' -strokewidth 14 -draw 'ellipse 200,150 170,60 0,360' \
  "${clean[@]}" "PNG32:$out/transparent.png"

# A GIF: a palette picture, dithered to 128 colours.
scene "$work/d.miff" 480 320 '#2b1d4f' '#ff8c5a' 0.50,0.55 '#5a3d6a-#c2808a' '#120a18-#3a2540' 53
convert "$work/d.miff" -colors 128 "${clean[@]}" "$out/sunset.gif"

# A BMP: 24 bits per pixel, uncompressed.
scene "$work/e.miff" 360 240 '#9cc7e8' '#eef4f7' 0.80,0.20 '#93a3b3-#dde5ec' '#3e5a22-#a3b86a' 71
convert "$work/e.miff" "${clean[@]}" -type TrueColor "BMP3:$out/meadow.bmp"

# A PNG with 16 bits per channel: smooth gradients only, where the extra depth shows.
convert -size 640x427 gradient:'#0b1a3a'-'#f7c58b' \
  \( -size 640x427 radial-gradient:'rgba(255,250,235,0.9)'-'rgba(255,250,235,0)' -roll +140-110 \) \
  -compose screen -composite -depth 16 "${clean[@]}" -define png:bit-depth=16 "PNG48:$out/deep16.png"

# A TIFF: 8-bit RGB strips, JPEG-compressed.
scene "$work/f.miff" 360 240 '#a8c4de' '#f4efe6' 0.30,0.25 '#8a9aa8-#d5dde3' '#5a4a22-#c8b86a' 83
convert "$work/f.miff" "${clean[@]}" -type TrueColor -depth 8 -compress jpeg -quality 85 "$out/fields.tif"

ls -l "$out"/*.jpg "$out"/*.png "$out"/*.gif "$out"/*.bmp "$out"/*.tif
