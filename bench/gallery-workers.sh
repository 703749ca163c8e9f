#!/usr/bin/env bash
# More workers against one: whole gallery runs (-t 1 -v 80 -u 600) of the generator
# with N workers and with one, on three folders made once from the two real photos of
# bench/photos.sh:
#   small  120 photos of 1.4 megapixels (1440 x 960 tiles of the photos, mirrored
#          and turned, JPEG quality 90)
#   large  24 camera-size photos (the two photos themselves, mirrored and turned,
#          4096 x 4096 and 6028 x 3391, JPEG quality 92, each three times under
#          other names), decoded at half size
#   whole  8 PNGs of 12 megapixels (4000 x 3000 crops, each twice), decoded whole: each is more
#          than a worker's share of the default budget, so its worker gives its
#          memory back after it
# For each folder it prints the medians of wall time and processor time (user +
# system) and the largest peak memory of --repeat runs, and the ratios the goal
# names: one worker's wall time over N workers' (goal: at least min(N, 4) / 2) and N
# workers' processor time over one worker's (goal: at most 1.3). The files of N
# workers are checked to be those of one. The last column is what the machine itself
# charges for N busy cores: N one-worker runs of the folder side by side, the mean
# processor time of each over a lone run's (median of --repeat), which no code of
# ours shares (caches, memory bandwidth, each process's own first touch of its
# pages). The machine's load is shown before and after: on a shared machine the wall
# times say more when it is quiet.
#
#   bench/gallery-workers.sh [--workers N] [--repeat N] [--cache DIR] [<tindravel>]
#     --workers N   the workers to compare with one (default: the processors this run may use)
#     --repeat N    runs of each setting; medians are shown (default 3)
#     --cache DIR   where the folders are made once and kept (default build-bench/workers)
#
# Needs imagemagick and GNU time (make deps); the photos come with make bench.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
workers=$(processors)
repeat=3
cache=$root/build-bench/workers
generator=$root/build/bin/tindravel
read_options "workers repeat cache" "$@"
need_tools convert identify /usr/bin/time
need_photos

# The folders, made once; a folder is complete when its stamp is there.
make_folder() {  # name command...
  local folder=$cache/$1
  [ -e "$folder/.complete" ] && return 0
  rm -rf "$folder"
  mkdir -p "$folder"
  shift
  "$@" "$folder"
  touch "$folder/.complete"
}
make_small() {
  # Tiles of the photos, mirrored and turned: one decode each.
  local photo turn n=0
  for turn in "" "-flop" "-flip" "-rotate 180" "-transpose" "-transverse"; do
    for photo in "$night_photo" "$day_photo"; do
      # shellcheck disable=SC2086
      convert "$photo" $turn +repage -crop 1440x960 +repage -quality 90 "$1/tile$n-%02d.jpg"
      n=$((n + 1))
    done
  done
  # Whole tiles only, 120 of them.
  local kept=0 file
  for file in "$1"/tile*.jpg; do
    if [ $kept -lt 120 ] && [ "$(identify -format %wx%h "$file")" = 1440x960 ]; then
      mv "$file" "$1/small$(printf %03d $kept).jpg"
      kept=$((kept + 1))
    else
      rm -f "$file"
    fi
  done
}
make_large() {
  local i=0 photo turn
  for photo in "$night_photo" "$day_photo"; do
    for turn in "" "-flop" "-rotate 180" "-transpose"; do
      # shellcheck disable=SC2086
      convert "$photo" $turn -quality 92 -sampling-factor 2x2 "$1/large$i.jpg"
      i=$((i + 1))
    done
  done
  # Each twice more under other names, so every worker has several to do.
  for i in 0 1 2 3 4 5 6 7; do cp "$1/large$i.jpg" "$1/large$((i + 8)).jpg"; cp "$1/large$i.jpg" "$1/large$((i + 16)).jpg"; done
}
make_whole() {
  local i=0 photo
  for photo in "$night_photo" "$day_photo" "$night_photo" "$day_photo"; do
    convert "$photo" -crop "4000x3000+$((i * 7))+$((i * 11))" +repage -quality 10 "$1/whole$i.png"
    i=$((i + 1))
  done
  for i in 0 1 2 3; do cp "$1/whole$i.png" "$1/whole$((i + 4)).png"; done
}
echo "Making the folders in $cache (once) ..." >&2
make_folder small make_small
make_folder large make_large
make_folder whole make_whole

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run: prints "wall processor peak-KB".
run() {  # folder workers out
  TINDRAVEL_WORKERS=$2 /usr/bin/time -f '%e %U %S %M' -o "$work/time" \
    "$generator" -t 1 -v 80 -u 600 -i "$cache/$1/*.*" -o "$3" >/dev/null
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time"
}
# Medians of wall and processor time, largest peak, of repeat runs.
measure() {  # folder workers
  local i
  : >"$work/runs"
  for i in $(seq "$repeat"); do
    rm -rf "$work/out-$2"
    run "$1" "$2" "$work/out-$2" >>"$work/runs"
  done
  local m=$(( (repeat + 1) / 2 ))
  echo "$(cut -d' ' -f1 "$work/runs" | sort -g | sed -n "${m}p")" \
       "$(cut -d' ' -f2 "$work/runs" | sort -g | sed -n "${m}p")" \
       "$(cut -d' ' -f3 "$work/runs" | sort -g | tail -1)"
}

# N one-worker runs side by side: the median of their mean processor time.
side_by_side() {  # folder copies
  local i j
  : >"$work/side"
  for i in $(seq "$repeat"); do
    for j in $(seq "$2"); do
      (
        rm -rf "$work/side-$j"
        TINDRAVEL_WORKERS=1 /usr/bin/time -f '%U %S' -o "$work/side-time-$j" \
          "$generator" -t 1 -v 80 -u 600 -i "$cache/$1/*.*" -o "$work/side-$j" >/dev/null
      ) &
    done
    wait
    cat "$work"/side-time-* | awk '{ c += $1 + $2 } END { printf "%.3f\n", c / NR }' >>"$work/side"
    rm -rf "$work"/side-*
  done
  sort -g "$work/side" | sed -n "$(( (repeat + 1) / 2 ))p"
}

echo "Machine before: $(machine_load)"
printf '%-6s %-28s %-28s %-16s %-16s %-15s %s\n' folder "one worker (wall, cpu, peak)" "$workers workers (wall, cpu, peak)" \
  "speed-up" "cpu ratio" "files" "machine"
for folder in small large whole; do
  read -r wall1 cpu1 peak1 < <(measure "$folder" 1)
  read -r wallN cpuN peakN < <(measure "$folder" "$workers")
  same=$(diff -r "$work/out-1" "$work/out-$workers" >/dev/null && echo "as one worker's" || echo "DIFFERENT")
  cpuSide=$(side_by_side "$folder" "$workers")
  awk -v f="$folder" -v n="$workers" -v w1="$wall1" -v c1="$cpu1" -v p1="$peak1" -v wn="$wallN" -v cn="$cpuN" \
      -v pn="$peakN" -v same="$same" -v cs="$cpuSide" 'BEGIN {
    goal = (n < 4 ? n : 4) / 2
    printf "%-6s %6.2f s %6.2f s %5.0f MB     %6.2f s %6.2f s %5.0f MB     %5.2fx (>= %.1f) %5.2fx (<= 1.3)  %-15s %5.2fx\n",
      f, w1, c1, p1 / 1024, wn, cn, pn / 1024, w1 / wn, goal, cn / c1, same, cs / c1 }'
done
echo "Machine after: $(machine_load)"
