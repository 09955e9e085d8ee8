#pragma once
// The server's own questions: the bank's category files, loaded once, and the draw of
// a game's questions from them. A game's questions come from here whenever the server
// has a bank, so no player can choose them or know them before they open.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quizdor::server {

// The category that draws from the fifteen categories of a single-player round.
inline constexpr std::string_view kAllCategories = "Toate";

// One of the bank's seventeen categories.
bool IsBankCategory(std::string_view name);
// One of the fifteen a round (and a "Toate" game) draws from: all but Diverse and
// Matematică.
bool IsRoundCategory(std::string_view name);

struct BankQuestion {
    std::string id;  // the stable question id
    std::string category;
    std::string question;
    std::string answers[4];  // A to D
    std::string correct;     // the correct-answer line
};

class QuestionBank {
  public:
    // Reads <folder>/<category>.txt for every category of the bank, six lines a
    // question. Throws std::runtime_error naming the file and line of anything that
    // is not a whole question (a missing file, a cut-off record, an empty line, a
    // correct-answer line without a letter A-D).
    static QuestionBank Load(const std::filesystem::path& folder);
    // For tests: questions as given.
    explicit QuestionBank(std::vector<BankQuestion> questions);

    // Whether `category` can be drawn: a bank category, or kAllCategories.
    bool Draws(std::string_view category) const;
    // The questions a game of `category` draws from (kAllCategories: the round's
    // fifteen categories); empty for a category the bank does not have.
    std::vector<const BankQuestion*> Pool(std::string_view category) const;
    std::size_t size() const { return questions_.size(); }

  private:
    std::vector<BankQuestion> questions_;
};

// The ids no game may draw (quarantined, corrected or retired questions). Either
// replaced whole, or read from a source (the quality loop) at most every `refreshMs`;
// every draw reads the current set. Any thread.
class ExcludedQuestions {
  public:
    using Ids = std::unordered_set<std::string>;
    void Replace(Ids ids);
    // `source` is asked again once the set is `refreshMs` old; an empty one stops that.
    void SetSource(std::function<std::vector<std::string>()> source, std::int64_t refreshMs = 2000);
    std::shared_ptr<const Ids> current() const;

  private:
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const Ids> ids_ = std::make_shared<const Ids>();
    std::function<std::vector<std::string>()> source_;
    std::int64_t refreshMs_ = 2000;
    mutable std::int64_t readAt_ = 0;
};

// Where a game's questions come from.
class QuestionDraw {
  public:
    virtual ~QuestionDraw() = default;
    // `count` different questions for a game of `category`, each as the game keeps it:
    // "id", "categoryName", "questionText", "answerA" to "answerD" and
    // "correctAnswer". Throws ApiError: 400 for a category that cannot be drawn, 409
    // when fewer than `count` questions are left to draw from.
    virtual nlohmann::json Draw(const std::string& category, std::size_t count) = 0;
};

// Draws uniformly without repeats from a bank, leaving out the excluded ids.
class BankDraw final : public QuestionDraw {
  public:
    BankDraw(std::shared_ptr<const QuestionBank> bank,
             std::shared_ptr<const ExcludedQuestions> excluded);
    nlohmann::json Draw(const std::string& category, std::size_t count) override;
    const QuestionBank& bank() const { return *bank_; }

  private:
    std::shared_ptr<const QuestionBank> bank_;
    std::shared_ptr<const ExcludedQuestions> excluded_;
};

nlohmann::json QuestionJson(const BankQuestion& q);

}  // namespace quizdor::server
