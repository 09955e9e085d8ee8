// The bank linter: every check over a folder of category files, and its report.
#pragma once

#include "tools/lint/duplicates.h"
#include "tools/lint/fault.h"

#include <array>
#include <filesystem>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quizdor::lint {

// The seventeen categories, in the game's order; the file of each is "<name>.txt".
extern const std::array<const char*, 17> kCategoryNames;

inline constexpr int kDefaultMinQuestions = 100;
inline constexpr double kMinLetterShare = 0.20;
inline constexpr double kMaxLetterShare = 0.30;

struct Options {
    std::filesystem::path folder;
    bool spelling = true;
    int minQuestions = kDefaultMinQuestions;
    std::filesystem::path dictionary = "/usr/share/hunspell/ro_RO";
    std::filesystem::path allowlist;  // empty: no allowlist
    NearDuplicateRule nearDuplicates;
    // The explanations and correction folders; empty: "explanations" and "corrections"
    // beside `folder` (data/questions -> data/explanations), each checked when it exists.
    std::filesystem::path explanations;
    std::filesystem::path corrections;
    // Every question must have its explanation (otherwise a missing one is a warning).
    bool requireExplanations = false;
};

struct CategoryStats {
    std::string name;
    bool present = false;
    int questions = 0;
    std::array<int, 4> correctLetters{};  // how often A, B, C, D is the correct answer
};

struct Report {
    std::vector<Fault> faults;
    std::vector<CategoryStats> categories;
    std::map<std::string, int> unknownWords;  // every word the spelling check rejected

    int errors() const;
    int warnings() const;
};

// The setup is wrong (no such folder, no dictionary, unreadable allowlist): exit code 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Report LintBank(const Options& options);

// One question of the bank, named by its stable id.
struct IdentifiedQuestion {
    std::string id;
    std::string category;
    int index = 0;  // 0-based position of the question in its category file
    int line = 0;   // 1-based line of the question text
    std::string question;
};

// Every complete record of the category files under `folder`, in the game's category order
// (files that are missing are skipped). Throws UsageError when `folder` is not a folder.
std::vector<IdentifiedQuestion> IdentifyQuestions(const std::filesystem::path& folder);
// One line a question: id, category, index and question text, tab-separated.
void PrintQuestionIds(const std::vector<IdentifiedQuestion>& questions, std::ostream& out);

// Faults in file order, then one summary line per category and the totals.
void PrintReport(const Report& report, std::ostream& out);
// The rejected words with their counts, most frequent first, for reviewing the allowlist.
void PrintUnknownWords(const Report& report, std::ostream& out);

}  // namespace quizdor::lint
