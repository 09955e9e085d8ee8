#!/usr/bin/env bash
# The category and achievement tables live once: bank/categories.h and
# quiz/achievements.cpp. Everything else (the game, the server, the tools, the scene
# generator) reads them. A source file that quotes eight or more of the categories (by
# name or counter key, in any case) or three or more achievement titles holds a copy
# that can drift; this names it. Tests and the generated data are not looked at.
set -euo pipefail
src=${1:?usage: one_table.sh SOURCE_DIR}
cd "$src"

table=bank/categories.h
rules=quiz/achievements.cpp
# "name<TAB>counter key" of each category row, and each achievement's title.
mapfile -t rows < <(sed -nE 's/^\s*\{"([^"]+)", "([A-Z]*)", "questions\/.*/\1\t\2/p' "$table")
mapfile -t titles < <(sed -nE 's/^\s*\{"[A-Z0-9]+", "([^"]+)",.*/\1/p' "$rules")
if (( ${#rows[@]} != 17 || ${#titles[@]} < 30 )); then
  echo "one_table: read ${#rows[@]} category rows and ${#titles[@]} titles; the tables'" \
       "rows changed shape (update this check and tools/scenes/game_tables.py)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each quoted word with what it stands for: c<row> for a category's name (exact) or
# counter key (any case), t<row> for a title (exact).
: >"$work/exact" && : >"$work/keys" && : >"$work/meaning"
for i in "${!rows[@]}"; do
  name=${rows[$i]%%$'\t'*} key=${rows[$i]#*$'\t'}
  printf '"%s"\n' "$name" >>"$work/exact"
  printf '"%s"\tc%s\n' "$name" "$i" >>"$work/meaning"
  [[ -n $key ]] && printf '"%s"\n' "$key" >>"$work/keys" && printf '"%s"\tc%s\n' "$key" "$i" >>"$work/meaning"
done
for i in "${!titles[@]}"; do
  printf '"%s"\n' "${titles[$i]}" >>"$work/exact"
  printf '"%s"\tt%s\n' "${titles[$i]}" "$i" >>"$work/meaning"
done
mapfile -t files < <(find app bank core quiz shell contribute online ui net engine server tools bench \
  -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.py' -o -name '*.sh' -o -name '*.js' -o -name '*.html' \) \
  ! -path "$table" ! -path "$rules" | sort)
{
  grep -oHF -f "$work/exact" "${files[@]}" || true
  # Counter keys in any case ("arta", "Arta", "ARTA"), upper-cased to look them up.
  grep -oHiF -f "$work/keys" "${files[@]}" | awk -F: '{ print $1 ":" toupper($2) }' || true
} >"$work/found"
# A few categories named for a test or a benchmark are no copy; most of them are.
awk -F'\t' -v table="$table" -v rules="$rules" '
  NR == FNR { meaning[$1] = $2; next }
  {
    at = index($0, ":"); file = substr($0, 1, at - 1); word = substr($0, at + 1)
    if (!(word in meaning)) next
    m = meaning[word]
    if (!((file, m) in seen)) { seen[file, m] = 1; count[file, substr(m, 1, 1)]++; files[file] = 1 }
  }
  END {
    bad = 0
    for (f in files) {
      if (count[f, "c"] >= 8) { print f ": quotes " count[f, "c"] " categories: read " table " instead"; bad = 1 }
      if (count[f, "t"] >= 3) { print f ": quotes " count[f, "t"] " achievement titles: read " rules " instead"; bad = 1 }
    }
    exit bad
  }' "$work/meaning" "$work/found" && bad=0 || bad=1
(( bad == 0 )) && echo "one table: no copies of the categories or achievements"
exit $bad
