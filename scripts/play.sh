#!/usr/bin/env bash
# Starts the local Quizdor server in the background (unless one already answers),
# then the game; stops the server when the game exits.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/default"
game="$build/app/quizdor"
server="$build/server/quizdor-server"
url="http://127.0.0.1:8731"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "quizdor: no display found; run 'make demo' to play a short round headless and save its screenshots."
  exit 1
fi

server_pid=""
stop_server() { [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null; true; }
trap stop_server EXIT

if curl -fsS -m 1 "$url/healthz" >/dev/null 2>&1; then
  echo "Using the Quizdor server already running at $url"
elif [[ -x "$server" ]]; then
  log="${XDG_STATE_HOME:-$HOME/.local/state}/quizdor/server.log"
  mkdir -p "$(dirname "$log")"
  "$server" --listen 127.0.0.1:8731 >"$log" 2>&1 &
  server_pid=$!
  for _ in $(seq 50); do
    curl -fsS -m 1 "$url/healthz" >/dev/null 2>&1 && break
    kill -0 "$server_pid" 2>/dev/null || { echo "quizdor-server did not start; see $log"; server_pid=""; break; }
    sleep 0.1
  done
  [[ -n "$server_pid" ]] && echo "Quizdor server on $url (log: $log)"
fi

"$game" --server-url "$url" "$@"
