#!/usr/bin/env bash
# tools/style/naming.py on a small tree: it reports what breaks the convention and only
# that (accessors and kept names pass), and --fix renames declarations with their uses.
# Usage: naming_check.sh SOURCE_DIR. Status 77 (skipped) without clang-tidy.
set -euo pipefail
src=${1:?usage: naming_test.sh SOURCE_DIR}
command -v clang-tidy >/dev/null || { echo "SKIPPED: clang-tidy is missing"; exit 77; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/tools/style" "$root/engine" "$root/build"
cp "$src/.clang-tidy" "$src/.clang-format" "$root/"
cp "$src/tools/style/naming.py" "$root/tools/style/"
echo 'engine/sample.h joc|labelA' >"$root/tools/style/kept_names.txt"

cat >"$root/engine/sample.h" <<'EOF'
#pragma once
#include <string>

namespace quizdor::eng {

class Counter {
  public:
    int count() const { return count_; }         // accessor: const, no parameters
    std::string& label() { return label_; }      // accessor: returns a reference
    void bump(int by) { count_ += by; }          // a method with a parameter
    void reset() { count_ = 0; }                 // an action with no parameters
    static Counter& instance();                  // static: not an accessor
    int total;                                   // public field: lowerCamelCase, fine

  private:
    int count_ = 0;
    std::string label_;
    int steps = 0;                               // private member without the underscore
};

class joc {                                      // kept by kept_names.txt
    int labelA = 0;
};

int parseCount(const std::string& text);          // a free function in lowerCamelCase
constexpr int kLimit = 3;
enum class Mode { Fast, slow };

}  // namespace quizdor::eng
EOF
cat >"$root/engine/sample.cpp" <<'EOF'
#include "engine/sample.h"

namespace quizdor::eng {

Counter& Counter::instance() {
    static Counter c;
    return c;
}

int parseCount(const std::string& text) {
    Counter& c = Counter::instance();
    c.bump(static_cast<int>(text.size()));
    if (text.empty()) c.reset();
    return c.count() + kLimit + (Mode::Fast == Mode::slow ? 1 : 0);
}

}  // namespace quizdor::eng
EOF
cat >"$root/build/compile_commands.json" <<EOF
[{"directory": "$root/build", "file": "$root/engine/sample.cpp",
  "command": "c++ -std=c++20 -I$root -c $root/engine/sample.cpp -o sample.o"}]
EOF

fail() { echo "FAIL: $*"; echo "$out"; exit 1; }
set +e
out=$("$root/tools/style/naming.py" "$root/build" --jobs 1 2>&1)
status=$?
set -e
[[ $status -eq 1 ]] || fail "expected status 1, got $status"
for bad in "method 'bump'" "method 'reset'" "method 'instance'" "private member 'steps'" \
           "function 'parseCount'" "enum constant 'Fast'"; do
  grep -q "$bad" <<<"$out" || fail "$bad is not reported"
done
for good in "'count'" "'label'" "'total'" "'joc'" "'labelA'" "'kLimit'" "'slow'"; do
  ! grep -q "$good" <<<"$out" || fail "$good is reported but follows the convention"
done
[[ $(grep -c 'breaks the naming convention' <<<"$out") -eq 6 ]] || fail "expected 6 findings"

out=$("$root/tools/style/naming.py" "$root/build" --jobs 1 --fix 2>&1)
grep -q 'int ParseCount(const std::string& text) {' "$root/engine/sample.cpp" ||
  fail "the definition was not renamed"
grep -q 'Counter& c = Counter::Instance();' "$root/engine/sample.cpp" || fail "a use was not renamed"
grep -q 'Mode::fast == Mode::slow' "$root/engine/sample.cpp" || fail "an enumerator use was not renamed"
grep -q 'int steps_ = 0;' "$root/engine/sample.h" || fail "the member was not renamed"
out=$("$root/tools/style/naming.py" "$root/build" --jobs 1 2>&1) || fail "findings remain after --fix"
echo "naming check OK"
