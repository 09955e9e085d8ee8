// The stable id of a question: the same in the game, the server, the linter, reports,
// statistics and explanations.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quizdor::text {

// Lower-case, diacritics stripped, every run of non-alphanumerics made one space, no
// space at either end: "  Ce ȚARĂ, „Știință”?! " reads "ce tara stiinta".
std::string NormalizeText(std::string_view utf8);

// Twelve lower-case hex digits: 48 bits of the 64-bit FNV-1a hash of the normalised
// category, question and four answers, each ended by a newline. Case, diacritics,
// punctuation and spacing do not change it; any word of the question or of an answer
// does, and so does the order of the answers. The right letter is not part of it.
std::string QuestionId(std::string_view category, std::string_view question,
                       const std::array<std::string_view, 4>& answers);

// Whether `id` has the shape questionId gives.
bool IsQuestionId(std::string_view id);

}  // namespace quizdor::text
