#!/usr/bin/env bash
# The quizdor-server load test with its default figures (N = 100, 1000, 5000
# listeners on loopback). Pass a build folder (default build/default); extra
# arguments go to quizdor-server-load.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
shift || true
exec "$build/bench/server/quizdor-server-load" --server "$build/server/quizdor-server" "$@"
