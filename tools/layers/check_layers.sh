#!/usr/bin/env bash
# Checks the includes of every source file against the layers of the tree, and prints
# each include that crosses a layer the wrong way as FILE:LINE: what it may not include.
#
#   bank/                 the bank's text rules: the standard library, utfcpp, ICU
#   engine/               never the game, the network layer, the server or the tools;
#                         SDL only in engine/sdl/ (the GUI's SDL bridge too), SQLite only
#                         in the preference store, never curl or Boost
#   net/                  the engine's types, never the game or the server, nor the
#                         engine's screens (objects, scenes, controllers, widgets, input,
#                         drawing): a card on screen is the game's; curl only in the
#                         HTTP client; never SDL, SQLite or Boost
#   core/ quiz/ shell/    the game: the engine's and net's types, never SDL, curl, SQLite,
#   contribute/ online/   Boost, the JSON library (net::Value is the game's JSON), the
#   ui/                   server, app/ or the tools; within it core is seen by all, shell
#                         by quiz and online, and no subsystem sees another (app/ composes
#                         them: it registers every subsystem's screens)
#   server/               never the engine, the network layer or the game; never SDL or
#                         curl
# app/ (the two main()s) and tests/ may include anything.
# Usage: check_layers.sh SOURCE_DIR. Status 1 when something crosses a layer.
set -euo pipefail
root=${1:?usage: check_layers.sh SOURCE_DIR}
cd "$root"

game='core|quiz|shell|contribute|online|ui'
sdl='SDL[A-Za-z0-9_]*\.h|imgui_impl_sdl'
# The engine's screens: what a controller or a widget is made of.
ui='(widgets|gui|sdl|headless)/|(controller|object|world|scene|scene_fields|input|navigation|presentation|draw_list|gui_host|material)\.h$'
# folder :: forbidden include (extended regex on the included path) :: files excused (regex)
rules=(
  "bank::^($game|engine|net|server|app|tools)/::^\$"
  "bank::^($sdl|curl/|sqlite3|SQLiteCpp|boost/)::^\$"
  "engine::^($game|net|server|app|tools)/::^\$"
  "engine::^($sdl)::^engine/sdl/"
  "engine::^(sqlite3|SQLiteCpp)::^engine/prefs\.cpp\$"
  "engine::^(curl/|boost/)::^\$"
  "net::^($game|server|app|tools)/::^\$"
  "net::^engine/($ui)::^\$"
  "net::^curl/::^net/http_client\.cpp\$"
  "net::^($sdl|sqlite3|SQLiteCpp|boost/)::^\$"
  "core::^(server|app|tools)/::^\$"
  "quiz::^(server|app|tools)/::^\$"
  "shell::^(server|app|tools)/::^\$"
  "contribute::^(server|app|tools)/::^\$"
  "online::^(server|app|tools)/::^\$"
  "ui::^(server|app|tools)/::^\$"
  "core::^($sdl|curl/|sqlite3|SQLiteCpp|boost/|nlohmann/)::^\$"
  "quiz::^($sdl|curl/|sqlite3|SQLiteCpp|boost/|nlohmann/)::^\$"
  "shell::^($sdl|curl/|sqlite3|SQLiteCpp|boost/|nlohmann/)::^\$"
  "contribute::^($sdl|curl/|sqlite3|SQLiteCpp|boost/|nlohmann/)::^\$"
  "online::^($sdl|curl/|sqlite3|SQLiteCpp|boost/|nlohmann/)::^\$"
  "ui::^($sdl|curl/|sqlite3|SQLiteCpp|boost/|nlohmann/)::^\$"
  "core::^(quiz|shell|contribute|online|ui)/::^\$"
  "quiz::^(contribute|online|ui)/::^\$"
  "shell::^(quiz|contribute|online|ui)/::^\$"
  "contribute::^(quiz|shell|online|ui)/::^\$"
  "online::^(quiz|contribute|ui)/::^\$"
  "ui::^(core|quiz|shell|contribute|online)/::^\$"
  "server::^($game|engine|net|app)/::^\$"
  "server::^($sdl|curl/)::^\$"
)

bad=0
for rule in "${rules[@]}"; do
  folder=${rule%%::*}
  rest=${rule#*::}
  forbidden=${rest%%::*}
  excused=${rest#*::}
  [[ -d $folder ]] || continue
  while IFS=: read -r file line text; do
    [[ -z $file ]] && continue
    [[ $text =~ include[[:space:]]*[\<\"]([^\>\"]+) ]] || continue
    included=${BASH_REMATCH[1]}
    if [[ $included =~ $forbidden ]] && ! [[ $file =~ $excused ]]; then
      echo "$file:$line: $folder/ may not include <$included>"
      bad=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include' "$folder" --include='*.cpp' --include='*.h' || true)
done
# Engine headers reach the JSON library too, so the game must not name it either.
for folder in core quiz shell contribute online ui; do
  [[ -d $folder ]] || continue
  while IFS=: read -r file line _; do
    [[ -z $file ]] && continue
    echo "$file:$line: $folder/ may not use nlohmann:: (net::Value is the game's JSON)"
    bad=1
  done < <(grep -rn 'nlohmann::' "$folder" --include='*.cpp' --include='*.h' || true)
done
if [[ $bad -ne 0 ]]; then
  echo "check_layers: includes cross the layers above (see the rules in $0)" >&2
  exit 1
fi
echo "layers OK"
