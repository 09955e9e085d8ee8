#!/bin/bash
# make fuzz: builds the fuzz targets with clang and libFuzzer (build/fuzz) and runs
# each for FUZZ_RUNS inputs (10^6 by default), FUZZ_JOBS targets at a time, starting
# from the committed corpus (tests/fuzz/corpus/<target>). What libFuzzer adds goes to
# build/fuzz/corpus/<target>, crashes to build/fuzz/crashes/; the last line of each
# target's log in build/fuzz/logs/ has its figures, summed up in build/fuzz/summary.txt.
# FUZZ_TARGETS="json sse" runs only those; FUZZ_SECONDS also bounds each target's time;
# FUZZ_WORKERS=3 splits each target's inputs over that many libFuzzer processes sharing
# its corpus (their logs in build/fuzz/logs/<target>/).
set -eu
cd "$(dirname "$0")/.."
RUNS=${FUZZ_RUNS:-1000000}
JOBS=${FUZZ_JOBS:-4}
WORKERS=${FUZZ_WORKERS:-1}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${BUILD_JOBS:-8}"
B=build/fuzz
mkdir -p $B/corpus $B/crashes $B/logs
TARGETS=${FUZZ_TARGETS:-$(ls tests/fuzz/corpus)}

run_one() {
    t=$1
    mkdir -p $B/corpus/$t
    start=$(date +%s)
    limit=()
    [ -n "${FUZZ_SECONDS:-}" ] && limit=(-max_total_time="$FUZZ_SECONDS")
    split=()
    dir=.
    logs=$B/logs/$t.log
    if [ "$WORKERS" -gt 1 ]; then
        # libFuzzer writes each worker's log as fuzz-N.log in the working folder.
        dir=$B/logs/$t
        rm -rf "$dir" && mkdir -p "$dir"
        split=(-jobs="$WORKERS" -workers="$WORKERS")
        logs="$dir/fuzz-*.log"
    fi
    root=$PWD
    if (cd "$dir" && "$root/$B/tests/fuzz/fuzz_$t" -runs="$(( (RUNS + WORKERS - 1) / WORKERS ))" \
            "${split[@]}" "${limit[@]}" -timeout=20 -rss_limit_mb=4096 -max_len=65536 \
            -print_final_stats=1 -artifact_prefix="$root/$B/crashes/$t-" \
            "$root/$B/corpus/$t" "$root/tests/fuzz/corpus/$t") >"$B/logs/$t.log" 2>&1; then
        status=clean
    else
        status="FAULT (see $B/logs/$t.log)"
    fi
    # shellcheck disable=SC2086
    execs=$(cat $logs | grep -o 'stat::number_of_executed_units: *[0-9]*' | grep -o '[0-9]*$' |
        awk '{ n += $1 } END { print n ? n : "?" }')
    # shellcheck disable=SC2086
    cov=$(cat $logs | grep -o 'cov: [0-9]*' | grep -o '[0-9]*$' | sort -n | tail -1)
    cov=${cov:-?}
    echo "$t executions=$execs coverage=$cov seconds=$(( $(date +%s) - start )) $status"
}

: >$B/summary.txt
running=0
for t in $TARGETS; do
    run_one "$t" >>$B/summary.txt &
    running=$((running + 1))
    if [ $running -ge "$JOBS" ]; then
        wait -n 2>/dev/null || wait
        running=$((running - 1))
    fi
done
wait
sort $B/summary.txt
! grep -q FAULT $B/summary.txt
