#!/usr/bin/env bash
# quizdor-server against a Colyseus room server under the same open-loop load
# (bench/peer/sweep.mjs). Installs Colyseus from bench/peer/package-lock.json into
# build/peer/node_modules and runs the sweep from there; the table goes to standard
# output, every figure to build/peer/results.json. PEER_* variables shape the sweep
# (see bench/peer/sweep.mjs).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh scripts/packages-peer.txt
out=build/peer
mkdir -p "$out"
cp bench/peer/package.json bench/peer/package-lock.json bench/peer/*.mjs "$out/"
if ! cmp -s bench/peer/package-lock.json "$out/node_modules/.package-lock.json.installed" 2>/dev/null; then
  npm ci --prefix "$out" --no-audit --no-fund --loglevel=error >&2
  cp bench/peer/package-lock.json "$out/node_modules/.package-lock.json.installed"
fi
# The Colyseus room must play by the game's rules before it is measured.
node "$out/check_room.mjs"
# One descriptor per listener on both sides.
ulimit -n "$(ulimit -Hn)"
export PEER_QUIZDOR_BIN=${PEER_QUIZDOR_BIN:-$PWD/build/default/server/quizdor-server}
export PEER_COMMIT=${PEER_COMMIT:-$(git rev-parse --short HEAD 2>/dev/null || true)}
export PEER_SERVER_COMMIT=${PEER_SERVER_COMMIT:-$(git log -1 --format=%h -- server 2>/dev/null || true)}
exec node "$out/sweep.mjs"
