#!/usr/bin/env bash
# Builds a gallery folder the way the generator lays one out, with ImageMagick and sed,
# so that the viewer can be tested on its own:
#
#   make_fixture_gallery.sh <outdir> [<assetdir>]
#
# <assetdir> holds templates/, css/ and spry/ (default: the generator folder of the
# source tree). Two galleries, "landscapes" and "night & day", with pictures fitted to
# 600 pixels and thumbnails fitted to 80, one <name>.xml list each, and the templates
# with their tags replaced. Exits 2 when ImageMagick is missing.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 <outdir> [<assetdir>]" >&2
  exit 2
fi
out=$1
assets=${2:-$(cd "$(dirname "$0")/.." && pwd)}
max_picture=600
max_thumb=80

for tool in convert identify; do
  if ! command -v "$tool" >/dev/null; then
    echo "$0: ImageMagick's $tool is not installed" >&2
    exit 2
  fi
done
for dir in templates css spry; do
  if [ ! -d "$assets/$dir" ]; then
    echo "$0: $assets/$dir is missing" >&2
    exit 2
  fi
done

font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
label_args() {
  if [ -f "$font" ]; then
    printf '%s\n' -font "$font" -fill 'rgba(255,255,255,0.85)' -gravity center -pointsize "$2" -annotate +0+0 "$1"
  fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$out/css" "$out/spry" "$out/images" "$out/thumbnails"
cp "$assets"/css/* "$out/css/"
cp "$assets"/spry/* "$out/spry/"

# A scene: sky gradient over a ground band, with a label. <file> <w> <h> <sky> <ground> <label>
scene() {
  local file=$1 w=$2 h=$3 sky=$4 ground=$5 label=$6
  local ground_h=$((h / 3))
  local args=()
  mapfile -t args < <(label_args "$label" $((h / 6)))
  convert -size "${w}x${h}" "gradient:$sky" \
    \( -size "${w}x${ground_h}" "gradient:$ground" \) -gravity south -composite \
    "${args[@]}" "$file"
}

# Writes one image of a picture fitted into <max>, copying small JPEGs unchanged and
# re-encoding everything else as JPEG; prints "<name> <width> <height>".
fit() {
  local src=$1 dir=$2 max=$3
  local name w h
  name=$(basename "$src")
  read -r w h < <(identify -format '%w %h\n' "$src")
  if [ "$w" -gt "$max" ] || [ "$h" -gt "$max" ]; then
    name=${name%.*}.jpg
    convert "$src" -resize "${max}x${max}" -quality 75 "$dir/$name"
  elif [[ $name == *.jpg ]]; then
    cp "$src" "$dir/$name"
  else
    name=${name%.*}.jpg
    convert "$src" -background white -flatten -quality 75 "$dir/$name"
  fi
  read -r w h < <(identify -format '%w %h\n' "$dir/$name")
  echo "$name $w $h"
}

# Text for a sed replacement: backslash, '&' and the '|' delimiter taken literally.
sed_text() {
  printf '%s' "$1" | sed -e 's/[\\&|]/\\&/g'
}

# Copies a template, replacing tags given as NAME=VALUE, with CR LF line ends.
copy_template() {
  local template=$1 target=$2
  shift 2
  local script=() pair
  for pair in "$@"; do
    script+=(-e "s|##${pair%%=*}##|$(sed_text "${pair#*=}")|g")
  done
  sed "${script[@]}" -e 's/$/\r/' "$assets/templates/$template" >"$target"
}

# One gallery: <name> then the source pictures.
links=""
make_gallery() {
  local name=$1
  shift
  local items="$work/items.txt" src thumb picture
  : >"$items"
  for src in "$@"; do
    read -r -a thumb < <(fit "$src" "$out/thumbnails" "$max_thumb")
    read -r -a picture < <(fit "$src" "$out/images" "$max_picture")
    printf '<photo\n\tpath = "%s"\n\twidth = "%d"\n\theight = "%d"\n\tthumbpath = "%s"\n\tthumbwidth = "%d"\n\tthumbheight = "%d">\n</photo>\n' \
      "${picture[@]}" "${thumb[@]}" >>"$items"
  done
  # The list: the ##items## line of the template becomes the records.
  sed -e "/##items##/{r $items" -e 'd}' "$assets/templates/gallery.xml" | sed -e 's/$/\r/' >"$out/$name.xml"
  local js_name=${name//\\/\\\\}
  js_name=${js_name//\"/\\\"}
  copy_template tindravel.js "$out/spry/tindravel.js" "GALLERYNAME=$js_name"

  local href html
  href=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$name" 2>/dev/null || printf '%s' "$name")
  html=$(printf '%s' "$name" | sed -e 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g; s/"/\&quot;/g')
  [ -n "$links" ] && links+=" | "
  links+="<a href=\"$href.xml\">$html</a>"
}

src=$work/src
mkdir -p "$src/a" "$src/b"
scene "$src/a/lake.jpg" 900 600 '#7fb3e0-#f4d9a8' '#3d5a2a-#1f2f16' 'lake'
scene "$src/a/tower.jpg" 480 800 '#5b86c4-#e8eef5' '#6b6b6b-#2e2e2e' 'tower'
scene "$src/a/coast.png" 1200 400 '#9ad0ec-#fdf6e3' '#c2a36b-#7a6236' 'coast'
scene "$src/a/stamp.jpg" 70 50 '#d94f4f-#f7c873' '#4f2a2a-#2a1515' 's'
scene "$src/b/street.jpg" 800 600 '#0b1026-#3b2d5c' '#1a1a1a-#000000' 'street'
scene "$src/b/neon.png" 600 900 '#2a0845-#6441a5' '#101010-#000000' 'neon'
scene "$src/b/dawn.jpg" 1000 500 '#ff9a5a-#ffe3b3' '#2f3b2f-#141a14' 'dawn'

make_gallery "landscapes" "$src/a/lake.jpg" "$src/a/tower.jpg" "$src/a/coast.png" "$src/a/stamp.jpg"
make_gallery "night & day" "$src/b/street.jpg" "$src/b/neon.png" "$src/b/dawn.jpg"

sizes=("GALLERYLINKS=$links" "MAXPICSIZE=$max_picture" "MAXTHUMBSIZE=$max_thumb" "MAXTHUMBHOVERSIZE=$((3 * max_thumb))")
copy_template gallery.html "$out/gallery.html" "${sizes[@]}"
copy_template tindravel.css "$out/css/tindravel.css" "${sizes[@]}"
copy_template SpryThumbViewer.js "$out/spry/SpryThumbViewer.js" "${sizes[@]}"

if grep -l '##' "$out/gallery.html" "$out/css/tindravel.css" "$out/spry/"*.js "$out/"*.xml; then
  echo "$0: template tags left over in the files above" >&2
  exit 1
fi
echo "Gallery created in '$out/'."
