#!/bin/sh
# Installs the build as a package would (cmake --install into a staging folder
# through DESTDIR, as `make install DESTDIR=...` does), moves the installation to a
# folder of its own, and builds the examples against it there as a user would:
# through find_package(Tindravel) in a CMake project, and with g++ and
# `pkg-config --cflags --libs tindravel libexif`; each program then runs on a
# sample photo, and example_runtime, run from another folder without
# LD_LIBRARY_PATH and with no folder of ours on PATH, uses each installed run-time
# library (examples/example_runtime.cpp; its page from SANE's test backend only
# where that backend is installed) and has the installation check find them. Also: no installed file names the source or build
# folder or the prefix it was installed for, the run-time libraries are installed,
# and every header an installed header includes is installed.
# Exits 77 (skipped) without pkg-config or libexif's development files.
#   install-test.sh <source folder> <build folder> <work folder>
set -e
src=$1 bin=$2 work=$3

if ! command -v pkg-config >/dev/null || ! pkg-config --exists libexif; then
    echo "pkg-config or libexif-dev missing: skipped"
    exit 77
fi

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
staged=/opt/tindravel-staged
DESTDIR="$work/stage" cmake --install "$bin" --prefix "$staged" >"$work/install.log"
mv "$work/stage$staged" "$prefix"

# The installation must not name the folders it came from, nor the prefix it was
# installed for (it may be copied anywhere, and the build folder may be gone).
if grep -rlF -e "$src" -e "$bin" -e "$staged" "$prefix"; then
    echo "These installed files name the source or build folder or the prefix." >&2
    exit 1
fi
for library in MSVFW32 MSIMG32 QORGDPAP50 QORAIPAP50 QORJ2K50 QORMGK50 DTWAIN32; do
    if [ ! -f "$prefix/lib/tindravel/$library.DLL" ]; then
        echo "The run-time library $library.DLL is not installed in lib/tindravel/." >&2
        exit 1
    fi
done
cd "$prefix/include/tindravel"
missing=$(grep -rhoE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"]+"' . | sed -E 's/.*"([^"]+)"/\1/' |
    sort -u | while read -r header; do [ -f "$header" ] || echo "$header"; done)
if [ -n "$missing" ]; then
    echo "Installed headers include headers that are not installed:" $missing >&2
    exit 1
fi
cd "$work"

# SANE with its test backend alone: a page of 78 x 59 pixels where the backend is
# installed.
mkdir "$work/sane"
echo test >"$work/sane/dll.conf"
scan="twain: no test device"
for backend in /usr/lib/*/sane/libsane-test.so.1 /usr/lib/sane/libsane-test.so.1; do
    if [ -f "$backend" ]; then scan="twain: 78 x 59"; fi
done

# Runs the two programs of build folder $1 on a photo stored sideways (640 x 480,
# Exif orientation 6) and compares what they print.
photo=$src/samples/phone-portrait.jpg
expect() {
    if [ "$1" != "$2" ]; then
        printf 'expected: %s\nprinted:  %s\n' "$2" "$1" >&2
        exit 1
    fi
    echo "$1"
}
run() {
    expect "$("$1/example_thumbnail" "$photo" "$1/thumbnail.png")" "$1/thumbnail.png: 150 x 200, Model: SPW Pocket"
    expect "$("$1/example_pdf" "$photo" "$1/photo.pdf")" "$1/photo.pdf: pages 1, picture 640 x 480"
    # From a folder of its own, with nothing on the loader's path but what the
    # program itself names.
    mkdir "$1/elsewhere"
    program=$(cd "$1" && pwd)/example_runtime
    expect "$(cd "$1/elsewhere" && env -u LD_LIBRARY_PATH PATH=/usr/bin:/bin SANE_CONFIG_DIR="$work/sane" "$program" .)" \
        "picture.wmf: 30 x 20
picture.jp2: 30 x 20
drawing provider: device context
advanced: 10 x 15
48-bit scaling: 24 bits
picture.sgi: 30 x 20
alpha blend: 808080
$scan
installation check: QORAIPAP50.dll Ok QORGDPAP50.dll Ok DTWAIN32.dll Ok"
}

# find_package(Tindravel), configured while the other route compiles.
cmake -S "$src/examples/installed" -B by-cmake -DCMAKE_PREFIX_PATH="$prefix" \
    -DTINDRAVEL_EXAMPLES="$src/examples" >by-cmake.log 2>&1 &
configure=$!

# pkg-config: the headers need C++20, which the line states itself (Cflags give
# include paths and definitions only).
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
for flag in $(pkg-config --cflags-only-other tindravel); do
    case $flag in -D*) ;; *) echo "tindravel.pc gives a compiler option other than -I and -D: $flag" >&2; exit 1 ;; esac
done
flags=$(pkg-config --cflags --libs tindravel libexif)
mkdir by-pkg-config
pids=
for example in example_thumbnail example_pdf example_runtime; do
    # shellcheck disable=SC2086
    g++ -std=c++20 "$src/examples/$example.cpp" "$src/examples/installed/libexif_user.cpp" \
        -o "by-pkg-config/$example" $flags &
    pids="$pids $!"
done
for pid in $pids; do wait "$pid"; done
run by-pkg-config

if ! { wait $configure && cmake --build by-cmake -j 2; } >>by-cmake.log 2>&1; then
    cat by-cmake.log >&2
    exit 1
fi
run by-cmake
