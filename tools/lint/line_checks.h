// Checks on the text of one question or answer line.
#pragma once

#include "tools/lint/fault.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quizdor::lint {

// Tells whether a word (UTF-8) has been reviewed as correct although it contains a
// letter that is usually a wrong diacritic (the ã of São Paulo).
using ReviewedWord = std::function<bool(const std::string&)>;

// Empty line, leading/trailing/doubled spaces, control and unusual space characters,
// decomposed letters, cedilla ş ţ and lookalike diacritics, and the length limit in
// code points. `text` must be valid UTF-8.
void CheckLineText(const std::string& file, int line, std::string_view text, std::size_t maxLength,
                   const char* role, const ReviewedWord& reviewed, std::vector<Fault>& faults);

}  // namespace quizdor::lint
