#!/usr/bin/env bash
# Runs a command with quizdor-server serving on loopback in the background, and
# stops the server when the command exits. Used by `make play`:
#   scripts/server-run-with.sh build/default/server/quizdor-server -- build/default/app/quizdor
# When something already answers /healthz on the address, that server is used as is.
# QUIZDOR_SERVER_LISTEN (default 127.0.0.1:8731) and QUIZDOR_SERVER_STORE (default:
# SQLite in the user's data folder) choose the address and the store.
set -euo pipefail

server=${1:?usage: server-run-with.sh SERVER_BINARY -- COMMAND...}
shift
[[ "${1:-}" == "--" ]] && shift
listen=${QUIZDOR_SERVER_LISTEN:-127.0.0.1:8731}

if curl -fsS --max-time 1 "http://$listen/healthz" >/dev/null 2>&1; then
  exec "$@"
fi

args=(--listen "$listen")
[[ -n "${QUIZDOR_SERVER_STORE:-}" ]] && args+=(--store "$QUIZDOR_SERVER_STORE")
log=$(mktemp /tmp/quizdor-server.XXXXXX.log)
"$server" "${args[@]}" >"$log" 2>&1 &
pid=$!
trap 'kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

# The server prints its start line once it listens.
for _ in $(seq 1 100); do
  grep -q "quizdor-server listening on" "$log" && break
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "quizdor-server did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.05
done
"$@"
