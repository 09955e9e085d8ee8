// The files that sit beside the category files and name questions by their stable id:
// the explanations (data/explanations/<category>.txt, one sentence a question) and the
// correction table (data/corrections/<category>.txt, old id to new id or "retired").
#pragma once

#include "tools/lint/category_file.h"
#include "tools/lint/fault.h"
#include "tools/lint/line_checks.h"

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quizdor::lint {

inline constexpr std::size_t kMaxExplanationLength = 200;

struct Explanation {
    int line = 0;
    std::string id;
    std::string text;
};

// "<id> <sentence>" a line; blank lines and lines starting with '#' are skipped. Lines
// that do not have that shape go to `faults` and are left out.
std::vector<Explanation> ParseExplanations(const std::string& displayPath, std::string_view bytes,
                                           std::vector<Fault>& faults);

// A spelling pass over one line of text, as for questions and answers.
using SpellLine = std::function<void(const std::string& file, int line, const std::string& text)>;

struct ExplanationCheck {
    // A question without an explanation is an error when true, a warning otherwise.
    bool required = false;
    ReviewedWord reviewed;
    SpellLine spell;  // may be empty
    // Which category each id of the bank belongs to, for "names a question of X" messages.
    const std::unordered_map<std::string, std::string>* categoryOfId = nullptr;
};

// Every question of `file` has exactly one explanation; every explanation names a question
// of this category, is one line of at most 200 characters of clean Romanian text, and says
// more than the right answer and the question already do.
void CheckExplanations(const CategoryFile& file, const std::vector<std::string>& idsOfRecords,
                       const std::string& displayPath, const std::vector<Explanation>& explanations,
                       const ExplanationCheck& check, std::vector<Fault>& faults);

// "<old id> <new id>" or "<old id> retired" a line. An old id must no longer be in the bank
// (else the correction was not made); a new id must be in the bank or be corrected again
// further on (`bankIds` and `correctedIds` hold the ids of every category).
struct Correction {
    int line = 0;
    std::string from;
    std::string to;  // empty: retired
};
std::vector<Correction> ParseCorrections(const std::string& displayPath, std::string_view bytes,
                                         std::vector<Fault>& faults);
void CheckCorrections(const std::string& displayPath, const std::vector<Correction>& corrections,
                      const std::set<std::string>& bankIds,
                      const std::set<std::string>& correctedIds, std::vector<Fault>& faults);

}  // namespace quizdor::lint
