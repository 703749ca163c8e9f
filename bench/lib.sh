# shellcheck shell=bash
# Shared by the bench scripts (sourced after setting root): their options, the tools
# they need, the machine's load, and the real photos of bench/photos.sh.

# read_options NAMES ARGS...: reads --NAME VALUE into the variable NAME for each of
# the space-separated NAMES, a bare argument into generator, and -h or --help prints
# the script's head comment and stops.
read_options() {
  local names=" $1 " name
  shift
  while [ $# -gt 0 ]; do
    case $1 in
      -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
      --*)
        name=${1#--}
        if [[ $names != *" $name "* ]]; then echo "$0: unknown option $1" >&2; exit 2; fi
        if [ $# -lt 2 ]; then echo "$0: $1 needs a value" >&2; exit 2; fi
        printf -v "$name" '%s' "$2"
        shift 2 ;;
      -*) echo "$0: unknown option $1" >&2; exit 2 ;;
      *) generator=$1; shift ;;
    esac
  done
}

# need_tools TOOL...: stops with a word when a tool or the generator is missing.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is missing (make deps)" >&2; exit 2; }
  done
  [ -x "$generator" ] || { echo "$0: the generator is missing ($generator)" >&2; exit 2; }
}

# The processors this shell may use (nproc would take OMP_NUM_THREADS, which the
# build's environment sets to 1 for ImageMagick, as the answer).
processors() {
  env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc
}

# The load of the machine, for the record.
machine_load() {
  printf '%s cores, load average %s\n' "$(processors)" "$(cut -d' ' -f1-3 /proc/loadavg)"
}

# measure COMMAND...: runs it under /usr/bin/time -v (on the processors of the
# caller's run_on array, which may be empty); sets wall, cpu (seconds) and peak
# (kilobytes).
measure() {
  local report
  report=$(mktemp)
  if ! /usr/bin/time -v -o "$report" "${run_on[@]}" "$@" >/dev/null 2>"$report.err"; then
    cat "$report.err" >&2
    rm -f "$report" "$report.err"
    return 1
  fi
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
    n = split($2, t, ":"); s = 0; for (k = 1; k <= n; k++) s = s * 60 + t[k]; print s }' "$report")
  cpu=$(awk -F': ' '/User time/ {u = $2} /System time/ {s = $2} END {print u + s}' "$report")
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$report")
  rm -f "$report" "$report.err"
}

# shellcheck source=bench/photos.sh
. "${root:?}/bench/photos.sh"
