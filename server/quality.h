#pragma once
// The question quality loop: players' reports, the quarantine they lead to, the answer
// statistics the games send as analytics events, and the moderators' corrections,
// restores and retirements, up to their export into the bank's files.
//
// Answer events are analytics events {name: "answer", parameter: <question id>,
// value: "<outcome>;<seconds>;<lifeline>"}: outcome "right", "wrong" or "pass" (skipped
// with the pass lifeline), seconds from showing to answering (a decimal number, at most
// 3600), lifeline "none" or "fifty" (fifty-fifty used on that question).
#include "bank/category_records.h"
#include "bank/corrections.h"
#include "server/store/store.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quizdor::server {

inline constexpr int kReportReasons = 5;
inline constexpr std::size_t kReportTextChars = 300;
inline constexpr int kReportsPerDevicePerDay = 10;
// Different devices reporting "wrong marked answer" or "several right answers" that put
// a question in quarantine.
inline constexpr int kQuarantineDevices = 3;
// Answers from which a right rate of at most 5 % or at least 98 % marks a question for
// review.
inline constexpr std::int64_t kReviewMinAnswers = 20;

// The bank the server was started with: its questions by id and its correction table.
class QuestionCatalog {
  public:
    // `questions` holds the category files; `corrections` their tables (missing: none).
    void Load(const std::filesystem::path& questions, const std::filesystem::path& corrections);
    bool loaded() const { return loaded_; }
    const bank::BankQuestion* Find(const std::string& id) const;
    const bank::CorrectionTable& corrections() const { return corrections_; }
    const std::map<std::string, std::vector<bank::BankQuestion>>& categories() const {
        return categories_;
    }
    const std::filesystem::path& correctionsFolder() const { return correctionsFolder_; }
    // The explanation sidecars, "explanations" beside the category files.
    std::filesystem::path explanationsFolder() const {
        return questionsFolder_.parent_path() / "explanations";
    }

  private:
    bool loaded_ = false;
    std::map<std::string, std::vector<bank::BankQuestion>> categories_;
    std::map<std::string, const bank::BankQuestion*> byId_;
    bank::CorrectionTable corrections_;
    std::filesystem::path correctionsFolder_;
    std::filesystem::path questionsFolder_;
};

struct AnswerEvent {
    enum class Outcome { right, wrong, pass } outcome = Outcome::right;
    double seconds = 0;
    bool fifty = false;
};
// Nullopt for a value that is not of the form above.
std::optional<AnswerEvent> ParseAnswerValue(const std::string& value);

struct QuestionStats {
    std::string id;
    std::string category, question;  // empty when the bank does not know the id
    std::int64_t shown = 0, right = 0, wrong = 0, passed = 0, fifty = 0;
    std::optional<double> rightRate;  // right / (right + wrong)
    std::optional<double> medianSeconds;
    std::array<std::int64_t, kReportReasons> reports{};
    std::string state;    // "active", "quarantined", "corrected" or "retired"
    bool review = false;  // nobody or everybody gets it right
    std::int64_t reportCount() const;
};

// The outcome of one accepted report.
struct ReportOutcome {
    std::string questionId;  // the id it was filed under (after corrections)
    bool quarantined = false;
};

class QualityService {
  public:
    QualityService(Store& store, const QuestionCatalog& catalog);

    // POST /reports for `device`: checks the body (400), the question (404), one report
    // a question a device (409) and kReportsPerDevicePerDay in 24 hours (429 with
    // Retry-After); then stores it and quarantines the question at the threshold.
    ReportOutcome Report(const std::string& device, const std::string& body, std::int64_t nowMs);

    // The ids a game must leave out of its rounds and the server out of its draws:
    // quarantined questions, and those corrected or retired by a moderator. Sorted.
    std::vector<std::string> ExcludedIds();
    // The JSON list GET /questions/quarantine answers and its entity tag.
    std::pair<std::string, std::string> QuarantineDocument();

    // Per question, from the answer events and the reports; `category` filters when set.
    std::vector<QuestionStats> Stats(const std::optional<std::string>& category = {});
    // The `n` questions most in need of a look: most reports first, then those marked for
    // review, then the lowest right rate.
    static std::vector<QuestionStats> Worst(std::vector<QuestionStats> all, std::size_t n);

    // Reported questions grouped by id: text, state, reports (reason, text, time), stats.
    nlohmann::json ReportedQuestions();
    // One question as the console shows it; throws ApiError 404.
    nlohmann::json QuestionDetail(const std::string& id);
    // Answers a day, reports a day (the last 30 days) and the right rate by category.
    nlohmann::json Charts(std::int64_t nowMs);

    // Moderation. Each throws ApiError: 404 for an unknown id, 409 for a question already
    // corrected or retired (or, for restore, not in quarantine), 400 for a bad edit.
    void Restore(const std::string& id, const std::string& note, std::int64_t nowMs);
    void Retire(const std::string& id, const std::string& note, std::int64_t nowMs);
    // `edit` holds "question", "answers" (four texts), "correct" ("A" to "D") and an
    // optional "note"; returns the corrected question's id.
    std::string Correct(const std::string& id, const nlohmann::json& edit, std::int64_t nowMs);

    // The bank with the moderators' changes: <out>/questions/<Category>.txt for every
    // category (corrections in place, retirements left out),
    // <out>/corrections/<Category>.txt (the bank's table plus the new lines) and, when the
    // bank has explanation sidecars, <out>/explanations/<Category>.txt (a corrected
    // question keeps its explanation under its new id, a retired one loses it). Returns the
    // files written, relative to `out`. Throws std::runtime_error without a bank.
    std::vector<std::string> ExportBank(const std::filesystem::path& out);
    // The same files as text, by relative path, without writing them.
    std::map<std::string, std::string> ExportedFiles();

    // Admin tokens: a new one replaces the old; only its digest is stored.
    std::string NewAdminToken(std::int64_t nowMs);
    bool IsAdmin(const std::optional<std::string>& authorization);

  private:
    struct Edit {
        std::string oldId, newId;     // newId empty: retired
        bank::BankQuestion question;  // the new text (for a retirement: the old one)
        std::string note;
        std::int64_t createdMs = 0;
    };
    struct EffectiveBank {
        bank::CorrectionTable table;  // the bank's and the moderators' changes
        std::vector<Edit> edits;
        std::map<std::string, std::size_t> editByNewId;
        std::map<std::string, std::size_t> editByOldId;
    };
    EffectiveBank Effective();
    // The question an id names now (a bank question or a moderator's correction).
    std::optional<bank::BankQuestion> FindQuestion(const EffectiveBank& e,
                                                   const std::string& id) const;
    std::string StateOf(const EffectiveBank& e, const std::string& id);
    std::map<std::string, std::string> States();

    Store& store_;
    const QuestionCatalog& catalog_;
};

}  // namespace quizdor::server
