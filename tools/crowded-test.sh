#!/bin/sh
# The Release test suite on a crowded machine: ctest runs 4 tests at a time on two
# processors while a process on each other processor writes and reads fresh memory
# without pause (tools/memory-churn.c), as compilers, fuzzers and other test runs
# do on a shared CI machine. Every cost bound holds here with room to spare.
#
#   tools/crowded-test.sh [BUILD] [CTEST ARGUMENTS...]
#
# BUILD (default build) holds a Release build with the tests (-DTINDRAVEL_TESTS=ON).
# The churn stops when the run ends; the exit status is ctest's.
cd "$(dirname "$0")/.." || exit 2
build=${1:-build}
[ $# -gt 0 ] && shift
if [ ! -f "$build/CTestTestfile.cmake" ]; then
    echo "crowded-test: no tests in $build (configure it with -DTINDRAVEL_TESTS=ON and build it)" >&2
    exit 2
fi
churn=$build/memory-churn
${CC:-cc} -O2 -o "$churn" tools/memory-churn.c || exit 2

# The processors this process may use, one a line: the first two run the tests,
# each other one a churn (on a machine of two, one churn shares them).
cpus=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' '\n' |
    while IFS=- read -r first last; do seq "$first" "${last:-$first}"; done)
tests=$(echo "$cpus" | head -n 2 | paste -sd, -)
others=$(echo "$cpus" | tail -n +3)
[ -n "$others" ] || others=$tests

pids=
stop() {
    for pid in $pids; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
}
trap stop EXIT
trap 'exit 130' INT TERM
for cpu in $others; do
    taskset -c "$cpu" "$churn" &
    pids="$pids $!"
done
echo "crowded-test: tests on processors $tests, fresh memory written and read on $(echo $others | tr ' ' ,)"

cd "$build" && MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 taskset -c "$tests" ctest --output-on-failure -j 4 "$@"
