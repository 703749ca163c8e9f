#!/bin/sh
# The example's thumbnail of a photo carrying the sRGB profile most cameras and
# editors embed (3,144 bytes, "sRGB IEC61966-2.1", one libpng calls incorrect) is
# saved, and carries that profile as exiftool reads it back (ImageMagick reads that
# profile in a PNG as the sRGB chunk it would write itself); pngcheck takes the
# file. Skips (77) without ImageMagick, whose built-in wizard carries the profile,
# or exiftool.
#   camera-srgb-thumbnail.sh <example_thumbnail> <work folder>
set -e
example=$1 work=$2
command -v convert >/dev/null || { echo "ImageMagick is not installed"; exit 77; }
command -v exiftool >/dev/null || { echo "exiftool is not installed"; exit 77; }
rm -rf "$work"
mkdir -p "$work"
cd "$work"
convert wizard: camera.icc
[ "$(wc -c < camera.icc)" -eq 3144 ] || { echo "ImageMagick's wizard carries no 3144-byte profile"; exit 77; }
convert -size 320x240 gradient:orange-navy -profile camera.icc -quality 92 camera.jpg
"$example" camera.jpg thumbnail.png
exiftool -b -icc_profile thumbnail.png > back.icc
cmp camera.icc back.icc
if command -v pngcheck >/dev/null; then pngcheck -q thumbnail.png; fi
echo "thumbnail carries the camera's sRGB profile"
