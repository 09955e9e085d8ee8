#!/usr/bin/env bash
# The committed scene files, the palette and the text index are what
# tools/scenes/make_scenes.py makes: one edited by hand, or a change to the generator or to
# the C++ tables it reads (categories, achievements) not run, fails here with the difference.
set -euo pipefail
src=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
python3 "$src/tools/scenes/make_scenes.py" "$out" >/dev/null
status=0
for made in "$out"/*.json; do
  name=$(basename "$made")
  # The high-contrast palette and the text index live beside the scenes' folder.
  committed="data/scenes/$name"
  [[ $name == palette.json || $name == text_index.json ]] && committed=data/$name
  if ! diff -u "$src/$committed" "$made" >"$out/diff.txt"; then
    echo "$committed is not what make_scenes.py makes (run it and commit the result):"
    head -40 "$out/diff.txt"
    status=1
  fi
done
[[ $status -eq 0 ]] && echo "scenes OK: $(ls "$out"/*.json | wc -l) files as generated"
exit $status
