#!/bin/sh
# Keeps the README's "Using the library" true to examples/example_thumbnail.cpp:
# every line of the block after "<!-- example-snippet -->" must be a line of the
# example, and the commands of the block after "<!-- example-link-line -->" are run
# as a reader would type them in the source folder: here in <work folder>, with
# the source folder's examples/ and samples/ and <build folder> for build.
#   readme-link-line.sh <source folder> <build folder> <work folder>
set -e
src=$1 bin=$2 work=$3

# The lines of the fenced block that follows the line $1 in the README.
block() {
    awk -v marker="<!-- $1 -->" '$0 == marker {found = 1; next}
        found && /^```/ {if (inside) exit; inside = 1; next}
        inside {print}' "$src/README.md"
}

snippet=$(block example-snippet)
commands=$(block example-link-line)
if [ -z "$snippet" ] || [ -z "$commands" ]; then
    echo "README.md lacks the block after <!-- example-snippet --> or <!-- example-link-line -->" >&2
    exit 1
fi
printf '%s\n' "$snippet" | sed -e 's/^ *//' -e 's/ *$//' | grep -v -e '^$' -e '^\.\.\.$' | while IFS= read -r line; do
    if ! sed -e 's/^ *//' "$src/examples/example_thumbnail.cpp" | grep -qxF -- "$line"; then
        echo "README snippet line not in examples/example_thumbnail.cpp: $line" >&2
        exit 1
    fi
done || exit 1

rm -rf "$work"
mkdir -p "$work"
cd "$work"
printf '%s\n' "$commands" \
    | sed -e "s#PKG_CONFIG_PATH=build #PKG_CONFIG_PATH='$bin' #g" \
          -e "s# examples/# '$src'/examples/#g" -e "s# samples/# '$src'/samples/#g" > commands.sh
cat commands.sh
sh -e commands.sh
