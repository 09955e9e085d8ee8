#!/usr/bin/env bash
# The layer check on a small tree: each include that crosses a layer is reported with its
# file and line, the excused files and app/ are not, and a clean tree passes.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
put() { mkdir -p "$tree/$(dirname "$1")"; printf '%s\n' "$2" >"$tree/$1"; }
put engine/engine.cpp '#include "engine/world.h"'
put engine/sdl/window.cpp '#include <SDL.h>'
put engine/prefs.cpp '#include <SQLiteCpp/SQLiteCpp.h>'
put net/http_client.cpp '#include <curl/curl.h>'
put net/value.cpp '#include <nlohmann/json.hpp>'
put engine/scene.cpp '#include <nlohmann/json.hpp>'
put quiz/joc.cpp '#include "net/value.h"'
put app/main.cpp '#include "server/server_app.h"'
"$check" "$tree" >/dev/null || { echo "FAIL: a clean tree was refused"; "$check" "$tree"; exit 1; }

put engine/widget.cpp $'#include <vector>\n#include "quiz/joc.h"'
put engine/draw.cpp '  #  include <SDL_image.h>'
put net/cloud.cpp '#include <curl/curl.h>'
put quiz/menu.h '#include <boost/asio.hpp>'
put online/lobby.cpp '#include "server/game_rules.h"'
put core/session_data.cpp '#include <nlohmann/json.hpp>'
put ui/register.cpp '#include <nlohmann/json_fwd.hpp>'
put online/dump.cpp $'#include "engine/widgets/registry.h"\nvoid F(nlohmann::json& j);'
put server/router.cpp '#include "engine/engine.h"'
put bank/id.cpp '#include "core/question.h"'
put quiz/round.cpp '#include "online/lobby.h"'
put net/ads.cpp $'#include "engine/log.h"\n#include "engine/widgets/label.h"'
set +e
out=$("$check" "$tree" 2>&1)
status=$?
set -e
[[ $status -eq 1 ]] || { echo "FAIL: status $status, expected 1"; exit 1; }
for expected in "engine/widget.cpp:2: engine/ may not include <quiz/joc.h>" \
  "engine/draw.cpp:1: engine/ may not include <SDL_image.h>" \
  "net/cloud.cpp:1: net/ may not include <curl/curl.h>" \
  "quiz/menu.h:1: quiz/ may not include <boost/asio.hpp>" \
  "online/lobby.cpp:1: online/ may not include <server/game_rules.h>" \
  "server/router.cpp:1: server/ may not include <engine/engine.h>" \
  "bank/id.cpp:1: bank/ may not include <core/question.h>" \
  "quiz/round.cpp:1: quiz/ may not include <online/lobby.h>" \
  "net/ads.cpp:2: net/ may not include <engine/widgets/label.h>" \
  "core/session_data.cpp:1: core/ may not include <nlohmann/json.hpp>" \
  "ui/register.cpp:1: ui/ may not include <nlohmann/json_fwd.hpp>" \
  "online/dump.cpp:2: online/ may not use nlohmann:: (net::Value is the game's JSON)"; do
  grep -qxF "$expected" <<<"$out" || { echo "FAIL: missing \"$expected\" in:"; echo "$out"; exit 1; }
done
[[ $(grep -c 'may not' <<<"$out") -eq 12 ]] || { echo "FAIL: extra reports:"; echo "$out"; exit 1; }
echo "layers check OK"
