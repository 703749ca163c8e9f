#!/bin/sh
# The example's thumbnail of a photo stored in Adobe RGB (1998) with its profile
# has the colours ImageMagick gives it converted to sRGB: mean HSL saturation
# within 0.02 of ImageMagick's (left in the profile's numbers it is about 0.09
# lower). Skips (77) without ImageMagick or the profiles.
#   srgb-thumbnail.sh <example_thumbnail> <work folder>
set -e
example=$1 work=$2
icc=/usr/share/color/icc
srgb=$icc/sRGB.icc adobe=$icc/compatibleWithAdobeRGB1998.icc
command -v convert >/dev/null || { echo "ImageMagick is not installed"; exit 77; }
for profile in "$srgb" "$adobe"; do
    [ -f "$profile" ] || { echo "$profile is not installed (icc-profiles-free)"; exit 77; }
done
rm -rf "$work"
mkdir -p "$work"
cd "$work"
convert -size 800x600 gradient:red-blue \( -size 600x800 gradient:yellow-green -rotate 90 \) \
    -compose blend -define compose:args=50 -composite \
    -profile "$srgb" -profile "$adobe" -quality 92 adobe.jpg
"$example" adobe.jpg thumbnail.png
saturation() { convert "$@" -colorspace HSL -channel G -separate -format '%[fx:mean]' info:; }
made=$(saturation thumbnail.png)
wanted=$(saturation adobe.jpg -profile "$srgb" -resize 200x150!)
echo "mean saturation: example $made, ImageMagick $wanted"
awk -v a="$made" -v b="$wanted" 'BEGIN { d = a - b; if (d < 0) d = -d; exit d <= 0.02 ? 0 : 1 }'
