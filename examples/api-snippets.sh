#!/bin/sh
# Keeps the code of docs/api.md true to the library: installs the build into a
# folder of its own (cmake --install, as `make install` does) and builds every
# ```cpp block of the page against that installation, each in the frame the page
# ends with (the block after "<!-- snippets-frame -->": a snippet takes the place
# of its "// A snippet of this page." line in main). The snippets become functions
# of one program, so one compile and one link serve them all; `#line` directives
# make the compiler's messages name the page's lines. The program then runs every
# snippet on a photo and on a palette PNG with transparent entries, and fails
# naming the snippet that threw.
# Exits 77 (skipped) without pkg-config.
#   api-snippets.sh <source folder> <build folder> <work folder>
set -e
src=$1 bin=$2 work=$3
page=$src/docs/api.md

if ! command -v pkg-config >/dev/null; then
    echo "pkg-config missing: skipped"
    exit 77
fi

rm -rf "$work"
mkdir -p "$work"
cd "$work"
prefix=$work/prefix
cmake --install "$bin" --prefix "$prefix" >install.log

# The program: the frame's lines before main once, then per snippet the frame's
# main as a function with the snippet in place, then a main that runs them all.
awk -v page="$page" '
    function flush_frame_head(   i) {
        for (i = 1; i <= frameLines; ++i) {
            if (frame[i] ~ /^int main\(/) { mainAt = i; return }
            printf "#line %d \"%s\"\n%s\n", frameFirst + i - 1, page, frame[i]
        }
    }
    {
        line = $0
        if (!inside && line ~ /^ *```cpp *$/) {
            match(line, /^ */); indent = RLENGTH; inside = 1
            n = 0; first = NR + 1; isFrame = (previous == "<!-- snippets-frame -->")
            next
        }
        if (inside && line ~ /^ *``` *$/) {
            inside = 0
            if (isFrame) {
                frameLines = n; frameFirst = first
                for (i = 1; i <= n; ++i) frame[i] = block[i]
            } else {
                ++snippets; snippetFirst[snippets] = first; snippetLines[snippets] = n
                for (i = 1; i <= n; ++i) snippet[snippets, i] = block[i]
            }
            next
        }
        if (inside) block[++n] = substr(line, indent + 1)
        if (line != "") previous = line
    }
    END {
        if (frameLines == 0 || snippets == 0) {
            print "docs/api.md has no frame (after <!-- snippets-frame -->) or no snippet" > "/dev/stderr"
            exit 1
        }
        flush_frame_head()
        if (!mainAt) { print "the frame has no main" > "/dev/stderr"; exit 1 }
        for (k = 1; k <= snippets; ++k) {
            placed = 0
            for (i = mainAt; i <= frameLines; ++i) {
                text = frame[i]
                if (i == mainAt) sub(/^int main\(/, "static int Snippet" k "(", text)
                if (text ~ /^ *\/\/ A snippet of this page\.$/) {
                    placed = 1
                    for (j = 1; j <= snippetLines[k]; ++j)
                        printf "#line %d \"%s\"\n%s\n", snippetFirst[k] + j - 1, page, snippet[k, j]
                    continue
                }
                printf "#line %d \"%s\"\n%s\n", frameFirst + i - 1, page, text
            }
            if (!placed) { print "the frame has no \"// A snippet of this page.\" line" > "/dev/stderr"; exit 1 }
        }
        print "#line 1 \"snippets-main.cpp\""
        print "int main(int argc, char** argv) {"
        print "    int failed = 0;"
        for (k = 1; k <= snippets; ++k) {
            printf "    if (Snippet%d(argc, argv) != 0) {\n", k
            printf "        std::fprintf(stderr, \"%s:%d: this snippet failed on %%s\\n\", argc > 1 ? argv[1] : \"photo.jpg\");\n", page, snippetFirst[k]
            print "        failed = 1;"
            print "    }"
        }
        print "    return failed;"
        print "}"
        printf "%d snippets\n", snippets > "/dev/stderr"
    }' "$page" >snippets.cpp

# shellcheck disable=SC2046
g++ -std=c++20 -O0 snippets.cpp -o snippets $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs tindravel)

# A photo stored sideways, and a palette PNG (4 x 2) whose first entry is clear
# and second half covered.
cp "$src/samples/phone-portrait.jpg" photo.jpg
if command -v python3 >/dev/null; then
    python3 - <<'EOF'
import struct, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
rows = b''.join(b'\0' + bytes(row) for row in ([0, 1, 2, 0], [2, 1, 0, 2]))
png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 4, 2, 8, 3, 0, 0, 0))
       + chunk(b'PLTE', bytes([255, 0, 0, 0, 255, 0, 0, 0, 255])) + chunk(b'tRNS', bytes([0, 128]))
       + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
open('palette.png', 'wb').write(png)
EOF
fi
./snippets photo.jpg
if [ -f palette.png ]; then ./snippets palette.png; else echo "python3 missing: the palette PNG is left out"; fi
echo "every snippet of docs/api.md built and ran"
