#pragma once
// The question bank: seventeen categories, loaded from their text resources on first
// use, all at once, and never changed afterwards.

#include "bank/categories.h"
#include "core/question.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quizdor::eng {
class Engine;
}

namespace quizdor {

class SessionData {
  public:
    // The engine's bank, made on first use from its data root.
    static SessionData& Instance(eng::Engine& engine);
    // Forgets the engine's bank (the next request loads it again): for tests that write
    // a new bank while the engine runs.
    static void Reset(eng::Engine& engine);

    // A bank read from the questions of this data root.
    explicit SessionData(std::filesystem::path root) : root_(std::move(root)) {}

    // A category's own list (the same object on every call), or for no category a new
    // list of every question, categories in list order.
    const QuestionList& GetQuestions(const std::string& category);
    QuestionList GetQuestions(std::nullopt_t);
    // Twenty questions for a new online game.
    QuestionList CreateQuestionsForCategory(const std::string& selectedCategory);
    const std::vector<std::string>& GetCategoryList() const { return categoryNames; }
    // The bank's question with that stable id (a match names its questions by id), or null.
    QuestionRef FindById(const std::string& id);

    // The bank's categories in bank order (bank/categories.h).
    const std::vector<std::string> categoryNames = CategoryNameList();

  private:
    void EnsureLoaded();
    std::filesystem::path root_;
    std::map<std::string, QuestionList> questions;
    std::map<std::string, QuestionRef> byId_;
    QuestionList empty_;
};

// A category's explanations sidecar, read: question id -> the sentence and its line.
struct Explanation {
    std::string text;
    size_t line = 0;
};
using Explanations = std::map<std::string, Explanation>;

// Reads a sidecar: one "<id> <sentence>" a line (the 12-hex question id, one space, the
// sentence); blank lines and lines starting with '#' are skipped. A malformed line (no
// id, no sentence, bad UTF-8, an id seen before) is logged as `where`:line and skipped.
Explanations ParseExplanations(const std::string& text, const std::string& where);

// Cuts a category file into records of six lines (exported for tests and tools), each
// with its stable id and, when `explanations` has one for that id, its explanation.
// Returns the records and sets `lines` to the number of lines found.
QuestionList ParseCategory(const std::string& category, const std::string& text, size_t& lines,
                           const Explanations* explanations = nullptr);

}  // namespace quizdor
