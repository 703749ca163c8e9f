# shellcheck shell=bash
# The real photos the benchmarks use (sourced through bench/lib.sh): camera photos that a
# Debian package ships as wallpapers, found in place or installed (as root) once.
#
#   night  Infinite-Sea_by_Aury88.jpg: the Milky Way over the sea, 4096 x 4096, a
#          detailed night scene of point lights on black
#   day    Kleiber_by_Lukas_Baubkus.jpg: a bird on tree bark in daylight, 6028 x 3391
#
# Both come with lomiri-wallpapers-20.04 (about 12 MB), a bench-only package that
# `make bench` installs; nothing of them is kept in the repository.

photos_package=lomiri-wallpapers-20.04
photos_folder=/usr/share/backgrounds
night_photo=$photos_folder/Infinite-Sea_by_Aury88.jpg
day_photo=$photos_folder/Kleiber_by_Lukas_Baubkus.jpg

# Makes sure both photos are there; installs the package when it can.
need_photos() {
  [ -s "$night_photo" ] && [ -s "$day_photo" ] && return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "Installing $photos_package for its photos ..." >&2
    { apt-cache show "$photos_package" >/dev/null 2>&1 || apt-get update; } >/dev/null &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$photos_package" >/dev/null
  fi
  [ -s "$night_photo" ] && [ -s "$day_photo" ] && return 0
  echo "$0: the photos of $photos_package are missing (make bench installs it)" >&2
  exit 2
}
