#!/bin/sh
# The floors of CONTRIBUTING.md: a folder's sources (its tests aside) include
# headers of its own folder and of the floors below it, never of its own floor's
# other folders or of a floor above. Prints every include that breaks this and
# fails when there is one. The argument names the source tree (by default the one
# holding this script); CTest runs it as the test "floors".

cd "${1:-$(dirname "$0")/..}" || exit 2

# Bottom up; the folders of one floor share a line.
FLOORS='platform
foundation
objects
raster twain
image
codecs advanced
exif pdf runtime
imageedit
generator frontend'

status=0
below=''
printf '%s\n' "$FLOORS" | {
    while read -r floor; do
        for folder in $floor; do
            [ -d "$folder" ] || continue
            allowed="$folder $below"
            # Every folder named in an include of this folder's non-test sources.
            used=$(grep -rhoE --exclude-dir=tests '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[A-Za-z0-9_]+/' "$folder" |
                sed -E 's/.*"([A-Za-z0-9_]+)\/$/\1/' | sort -u)
            for name in $used; do
                case " $allowed " in *" $name "*) continue ;; esac
                # Only the subsystem folders have floors (a local sub-folder is not one).
                printf '%s\n' "$FLOORS" | tr ' ' '\n' | grep -qx "$name" || continue
                grep -rnE --exclude-dir=tests "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"$name/" "$folder"
                status=1
            done
        done
        below="$below $floor"
    done
    if [ $status -ne 0 ]; then
        echo "These includes reach the folder's own floor or a floor above it (CONTRIBUTING.md, Floors)." >&2
    fi
    exit $status
}
