# Tindravel: top-level commands. CMake does the building; this file wraps it.
#
#   make gallery   install what the programs need, build only them and the libraries they
#                  load, and turn samples/ into a gallery in out/
#   make deps      install every Debian package the project builds, tests or benchmarks with
#   make install PREFIX=DIR   build only the library and the run-time libraries it loads
#                  and install them into DIR (headers, static libraries, the run-time
#                  libraries in lib/tindravel/, tindravel.pc, the CMake package Tindravel);
#                  DESTDIR=STAGE stages the installation for a package
#   make deps-library   install only the Debian packages the library builds against
#   make build     configure and build everything, tests and examples/ included (build/, or
#                  build-asan/ with SANITIZE=1)
#   make test      deps, build, then every test through CTest; then the decoder and
#                  damaged-file tests again under AddressSanitizer and UBSan (build-asan/)
#   make test SANITIZE=1   every test under AddressSanitizer and UndefinedBehaviorSanitizer
#   make test-threads   the tests of several threads at once under ThreadSanitizer (build-tsan/)

SHELL := /bin/bash
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SANITIZE ?= 0

ifeq ($(SANITIZE),1)
BUILD_DIR ?= build-asan
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Debug -DTINDRAVEL_SANITIZE=ON
else
BUILD_DIR ?= build
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Release
endif

# What the library alone builds against, and the font it draws text with.
LIBRARY_PACKAGES := build-essential cmake pkg-config \
	zlib1g-dev libjpeg62-turbo-dev libpng-dev libtiff-dev libjbig-dev liblcms2-dev \
	libboost-dev libboost-iostreams-dev libcurl4-openssl-dev \
	libfreetype-dev fonts-dejavu-core libcairo2-dev libpixman-1-dev libfontconfig-dev
# What make install builds against: the library's, and the outside libraries of
# the run-time libraries it loads (the filter libraries, TWAIN over SANE).
LIBRARY_PACKAGES += libmagickwand-6.q16-dev libopenjp2-7-dev libsane-dev
# What building and running the programs needs (make gallery): the library's, those
# of the programs (command line, dialog) and of the run-time libraries they load,
# and python3 to serve the gallery to a browser.
GALLERY_PACKAGES := $(LIBRARY_PACKAGES) \
	libboost-thread-dev libboost-date-time-dev libtclap-dev libfltk1.3-dev \
	libmagickwand-6.q16-dev libopenjp2-7-dev python3
# Libraries the code builds against: the programs' and those of the tests, the
# benchmarks and the TWAIN library over SANE.
BUILD_PACKAGES := $(GALLERY_PACKAGES) \
	libgtest-dev libgmock-dev libbenchmark-dev libsane-dev libsane1
# Outside tools the tests compare against.
TOOL_PACKAGES := imagemagick libjpeg-turbo-progs libtiff-tools liblcms2-utils netpbm pngcheck \
	libimage-exiftool-perl qpdf poppler-utils jbigkit-bin xvfb xauth xdotool gifsicle python3 time exiv2 sane-utils libopenjp2-tools ghostscript img2pdf
TOOL_PACKAGES += inkscape libwmf-bin
TOOL_PACKAGES += python3-pil
# The installed library's test links a program with the system's libexif beside it.
TOOL_PACKAGES += libexif-dev
# An Adobe RGB (1998) profile for the colour-profile test, and real camera photos
# for the decode-scale test (both skip what is missing).
TOOL_PACKAGES += icc-profiles-free lomiri-wallpapers-20.04
PACKAGES := $(BUILD_PACKAGES) $(TOOL_PACKAGES)
# Optional: the browser the viewer test drives; the test skips without it.
BROWSER_PACKAGES := chromium chromium-driver
# Benchmarks only (make bench): vipsthumbnail to compare with, and real camera photos.
BENCH_PACKAGES := libvips-tools
BENCH_PACKAGES += lomiri-wallpapers-20.04

.PHONY: all deps deps-gallery deps-library build build-programs install test test-sanitized-decoders test-threads gallery bench clean

all: build

# Lists the packages of $(1) that are not installed.
missing_packages = dpkg-query -W -f='$${db:Status-Abbrev} $${Package}\n' $(1) 2>/dev/null \
	| awk '$$1=="ii"{print $$2}' | sort -u | comm -13 - <(printf '%s\n' $(1) | sort -u)

# Installs the packages of $(1) unless all are there.
define install_packages
	@missing=$$($(call missing_packages,$(1))); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		export DEBIAN_FRONTEND=noninteractive; \
		apt-get update && apt-get install -y --no-install-recommends $(1); \
	else \
		echo "All Debian packages are installed."; \
	fi
endef

deps:
	$(call install_packages,$(PACKAGES))
	@missing=$$($(call missing_packages,$(BROWSER_PACKAGES))); \
	if [ -n "$$missing" ]; then \
		echo "Trying to install (optional):" $$missing; \
		export DEBIAN_FRONTEND=noninteractive; \
		{ apt-cache show $(BROWSER_PACKAGES) >/dev/null 2>&1 || apt-get update; } \
			&& apt-get install -y --no-install-recommends $(BROWSER_PACKAGES) \
			|| echo "Could not install $(BROWSER_PACKAGES): the browser test will be skipped."; \
	fi

# Only what the programs need.
deps-gallery:
	$(call install_packages,$(GALLERY_PACKAGES))

# Only what the library needs.
deps-library:
	$(call install_packages,$(LIBRARY_PACKAGES))

build:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) -DTINDRAVEL_TESTS=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The programs and the libraries they load, in the same folder as the full build so
# that a later `make test` reuses them. A folder configured for the first time here
# leaves the tests out (GoogleTest need not be installed); one configured with them
# keeps them, and only the programs' targets are built.
build-programs:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) -DTINDRAVEL_PROGRAMS=ON $$([ -f $(BUILD_DIR)/CMakeCache.txt ] || echo -DTINDRAVEL_TESTS=OFF)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target programs

# The library into $(PREFIX): only the static libraries and the run-time libraries
# they load are built, in the same folder as the full build. A folder configured
# for the first time here leaves out the tests and the programs (neither GoogleTest
# nor FLTK need be installed); one configured with them keeps them, unbuilt.
# DESTDIR, when set, stages the installation under it (cmake --install reads it).
PREFIX ?= /usr/local
install:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) \
		$$([ -f $(BUILD_DIR)/CMakeCache.txt ] || echo -DTINDRAVEL_TESTS=OFF -DTINDRAVEL_PROGRAMS=OFF)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target libraries runtime_libraries
	DESTDIR='$(DESTDIR)' cmake --install $(BUILD_DIR) --prefix '$(PREFIX)'

# Test programs whose bytes come from outside (decoders, damaged files, zlib
# streams, the text parser base under the text formats): these run under the
# sanitizers on every `make test`, so a new out-of-bounds read fails.
SANITIZED_TESTS := codecs_tests image_tests foundation_tests exif_tests pdf_tests twain_tests
SANITIZED_TESTS += platform_tests
# The packed-DIB readers take DIBs from the clipboard and other components.
SANITIZED_TESTS += raster_tests
SANITIZED_TESTS += runtime_tests
# The Encode aspect decodes raw streams taken from PDF files.
SANITIZED_TESTS += imageedit_tests

# ctest runs a test per processor: the outside tools the tests compare with
# (ImageMagick's OpenMP threads) keep to one each, so no test crowds the others and
# the tests' time and memory bounds measure the code, not the crowd.
TEST_ENV := MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1

ifeq ($(SANITIZE),1)
test: deps build
	cd $(BUILD_DIR) && $(TEST_ENV) ctest --output-on-failure -j $(JOBS)
else
test: deps build
	cd $(BUILD_DIR) && $(TEST_ENV) ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-sanitized-decoders
endif

# Only the decoder tests, built and run with ASan and UBSan in build-asan/.
SANITIZED_LABELS := $(subst $(eval) ,|,$(SANITIZED_TESTS))
test-sanitized-decoders:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTINDRAVEL_SANITIZE=ON
	cmake --build build-asan -j $(JOBS) --target $(SANITIZED_TESTS)
	cd build-asan && $(TEST_ENV) ctest --output-on-failure -j $(JOBS) -L '^($(SANITIZED_LABELS))$$'

# The tests of what several threads do at once (their names say so: "...Threads...",
# "...AtOnce..."), built and run with ThreadSanitizer in build-tsan/.
THREAD_TESTS := platform_tests foundation_tests objects_tests twain_tests advanced_tests imageedit_tests
THREAD_LABELS := $(subst $(eval) ,|,$(THREAD_TESTS))
test-threads: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DTINDRAVEL_SANITIZE_THREADS=ON
	cmake --build build-tsan -j $(JOBS) --target $(THREAD_TESTS)
	cd build-tsan && $(TEST_ENV) ctest --output-on-failure -j $(JOBS) -L '^($(THREAD_LABELS))$$' -R 'Threads|AtOnce'

# The sample pictures as a gallery in out/.
GALLERY_OUT := $(CURDIR)/out
gallery: deps-gallery build-programs
	mkdir -p $(GALLERY_OUT)
	$(BUILD_DIR)/bin/tindravel -t 1 -v 80 -u 600 -i '$(CURDIR)/samples/*.jpg;*.png;*.gif;*.bmp;*.tif;*.tiff' \
		-o $(GALLERY_OUT) -l $(GALLERY_OUT)/tindravel.log
	@echo
	@echo "The gallery is in $(GALLERY_OUT)/gallery.html"
	@echo "To view it:  cd $(GALLERY_OUT) && python3 -m http.server 8000 --bind 127.0.0.1"
	@echo "then open    http://127.0.0.1:8000/gallery.html"

# Benchmarks: an optimised build with the Google Benchmark programs of bench/.
bench: deps
	@missing=$$($(call missing_packages,$(BENCH_PACKAGES))); \
	if [ -n "$$missing" ]; then \
		echo "Installing (benchmarks):" $$missing; \
		export DEBIAN_FRONTEND=noninteractive; \
		{ apt-cache show $(BENCH_PACKAGES) >/dev/null 2>&1 || apt-get update; } \
			&& apt-get install -y --no-install-recommends $(BENCH_PACKAGES); \
	fi
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTINDRAVEL_BENCH=ON -DTINDRAVEL_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf build build-asan build-tsan build-bench
