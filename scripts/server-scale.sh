#!/usr/bin/env bash
# 10,000 live event-stream listeners against quizdor-server pinned to two cores:
#   1. SQLite, one instance: the closed loop, then open-loop answer rates in turn up to
#      the first one whose p99 (answer sent to its event at every listener) passes 50 ms;
#   2. the same with PostgreSQL and two instances on one database, listeners and answers
#      split over both, each instance on two cores of its own (SCALE_SHARED=1 adds a
#      round with both instances on the same two cores).
# The load generator runs on other cores, PostgreSQL on others again. Every run prints
# its figures; a markdown table closes each part. A build folder may be passed
# (default build/default).
#   SCALE_LISTENERS (10000)        listeners
#   SCALE_SERVER_CPUS (0,1)        the (first) server's cores
#   SCALE_SERVER2_CPUS (2,3)       the second instance's cores
#   SCALE_CLIENT_CPUS (4-9 of 15)  the load generator's cores
#   SCALE_CLIENT_THREADS (4)       its event loops
#   SCALE_PG_CPUS (10-14 of 15)    PostgreSQL's cores
#   SCALE_SECONDS (10)             answer phase of each run
#   SCALE_SQLITE_RATES, SCALE_PG_RATES   answers a second to try, rising
#   SCALE_PG_ASYNC=1               also PostgreSQL with synchronous_commit off (not durable)
#   SCALE_SQLITE=0                 leaves out part 1 (SQLite)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
load="$build/bench/server/quizdor-server-load"
server="$build/server/quizdor-server"
listeners=${SCALE_LISTENERS:-10000}
cores=$(nproc)
if ((cores < 8)); then
  echo "server-scale: needs 8 cores (2 + 2 servers, load generator, PostgreSQL); this machine has $cores" >&2
  exit 1
fi
# Above the four server cores: about 60 % for the load generator, the rest for PostgreSQL.
client_last=$((4 + (cores - 4) * 6 / 10 - 1))
cpus1=${SCALE_SERVER_CPUS:-0,1}
cpus2=${SCALE_SERVER2_CPUS:-2,3}
client=${SCALE_CLIENT_CPUS:-4-$client_last}
pg_cpus=${SCALE_PG_CPUS:-$((client_last + 1))-$((cores - 1))}
seconds=${SCALE_SECONDS:-10}
sqlite_rates=${SCALE_SQLITE_RATES:-200,400,700,1000,1400,2000,2800,4000}
pg_rates=${SCALE_PG_RATES:-200,400,700,1000,1400,2000,2800,4000}

common=(--server "$server" --listeners "$listeners" --per-game 10 --client-cpus "$client"
        --client-threads "${SCALE_CLIENT_THREADS:-4}" --time-limit "$seconds")
echo "server-scale: $cores cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
status=0

if [[ ${SCALE_SQLITE:-1} != 0 ]]; then
  echo "== SQLite, one instance on CPUs $cpus1"
  "$load" "${common[@]}" --server-cpus "$cpus1" --answers $((listeners * 4)) || status=1
  "$load" "${common[@]}" --server-cpus "$cpus1" --rate "$sqlite_rates" || status=1
  # The cost of a stream alone: the same 1,000 games watched by 2,000 and by 10,000.
  echo "== memory per stream, SQLite, one instance"
  "$load" "${common[@]}" --listeners 2000,"$listeners" --games $((listeners / 10)) \
    --server-cpus "$cpus1" --rate 200 --time-limit 2 --target-p99 60000 || status=1
fi

# PostgreSQL's own chatter (NOTICEs on schema creation, its log lines) is left out.
quiet() { grep -v -E '^(NOTICE|WARNING|DETAIL|HINT):|^\[' || true; }

pg_round() {
  local cpus=$1
  echo "== PostgreSQL, two instances on CPUs $cpus, PostgreSQL on $pg_cpus"
  taskset -c "$pg_cpus" "$root/tests/server/with-postgres.sh" bash -c '
    load=$1; shift; cpus=$1; shift; rates=$1; shift; listeners=$1; shift
    st=0
    "$load" "$@" --instances 2 --store "$QUIZDOR_TEST_PG_URL/postgres" --server-cpus "$cpus" \
      --answers $((listeners * 4)) || st=1
    "$load" "$@" --instances 2 --store "$QUIZDOR_TEST_PG_URL/postgres" --server-cpus "$cpus" \
      --rate "$rates" || st=1
    echo "== memory per stream, PostgreSQL, two instances"
    "$load" "$@" --instances 2 --store "$QUIZDOR_TEST_PG_URL/postgres" --server-cpus "$cpus" \
      --listeners 2000,"$listeners" --games $((listeners / 10)) --rate 200 --time-limit 2 \
      --target-p99 60000 || st=1
    if [[ ${SCALE_PG_ASYNC:-0} == 1 ]]; then
      # Not durable: an accepted answer may be lost if PostgreSQL itself crashes. Shows
      # what the commit flush costs.
      echo "== the same, synchronous_commit off"
      "$load" "$@" --instances 2 --server-cpus "$cpus" --rate "$rates" \
        --label "PostgreSQL with synchronous_commit off, 2 instances, server CPUs $cpus" --store "$QUIZDOR_TEST_PG_URL/postgres?options=-csynchronous_commit%3Doff" || st=1
    fi
    exit $st
  ' _ "$load" "$cpus" "$pg_rates" "$listeners" "${common[@]}" 2>&1 | quiet
  return "${PIPESTATUS[0]}"
}
pg_round "$cpus1:$cpus2" || status=1
if [[ ${SCALE_SHARED:-0} == 1 ]]; then pg_round "$cpus1" || status=1; fi
echo "server-scale: done, load average $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
