/*
 * Loads the questions from one text file per category and draws random sets from them as JSON.
 * QuestionBank holds the questions and hands out pools of pointers into its own list.
 * ExcludedQuestions keeps the ids to leave out and rereads them from its source when they are too
 * old. BankDraw joins the two: it takes a category's pool, removes the excluded ids, checks that
 * enough remain and shuffles out the number asked for.
 */
#include "server/question_bank.h"

#include "bank/categories.h"
#include "bank/question_id.h"
#include "server/api_error.h"
#include "server/clock.h"
#include "server/submissions.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>

namespace quizdor::server {

namespace {
// Looks for a capital A to D anywhere in the line, so "B" passes and "b" does not.
bool NamesALetter(std::string_view line) {
    return line.find_first_of("ABCD") != std::string_view::npos;
}

// One engine per thread, seeded on first use, so concurrent draws need no lock and share no random
// state.
std::mt19937_64& Generator() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return engine;
}
}  // namespace

bool IsBankCategory(std::string_view name) {
    return FindCategory(name) != nullptr;
}

// A category with a negative round is in the bank and can be drawn by name, but is left out of
// draws over all categories. An unknown name gives false.
bool IsRoundCategory(std::string_view name) {
    const Category* c = FindCategory(name);
    return c && c->round >= 0;
}

// Ids that are already set are kept. The others are computed from the category, the question and
// the answers in their order, without the correct letter.
QuestionBank::QuestionBank(std::vector<BankQuestion> questions) : questions_(std::move(questions)) {
    for (auto& q : questions_)
        if (q.id.empty())
            q.id = text::QuestionId(q.category, q.question,
                                    {q.answers[0], q.answers[1], q.answers[2], q.answers[3]});
}

QuestionBank QuestionBank::Load(const std::filesystem::path& folder) {
    std::vector<BankQuestion> all;
    std::string missing;
    for (const std::string& name : ProposalCategories()) {
        const auto path = folder / (name + ".txt");
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            missing += (missing.empty() ? "" : ", ") + name;
            continue;
        }
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            // The file is opened in binary mode, so the carriage return of a Windows line ending
            // is still there and would otherwise end up in the question's text.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(std::move(line));
        }
        // One newline at the end of the file is no empty line.
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        if (lines.size() % 6 != 0)
            throw std::runtime_error(path.string() + ": " + std::to_string(lines.size()) +
                                     " lines, not six a question");
        // Six lines make a question: the text, answers A to D, then the correct-answer line. With
        // 12 lines the questions start at indexes 0 and 6; 13 lines were refused above, as one
        // extra line would shift everything after it.
        for (std::size_t at = 0; at < lines.size(); at += 6) {
            for (std::size_t i = at; i < at + 6; ++i)
                if (lines[i].empty())
                    throw std::runtime_error(path.string() + ":" + std::to_string(i + 1) +
                                             ": empty line inside a question");
            if (!NamesALetter(lines[at + 5]))
                throw std::runtime_error(path.string() + ":" + std::to_string(at + 6) +
                                         ": the correct-answer line names no letter A-D");
            BankQuestion q;
            q.category = name;
            q.question = lines[at];
            for (int a = 0; a < 4; ++a) q.answers[a] = lines[at + 1 + static_cast<std::size_t>(a)];
            q.correct = lines[at + 5];
            all.push_back(std::move(q));
        }
    }
    if (all.empty())
        throw std::runtime_error("the question bank in " + folder.string() +
                                 " holds no question (no category file or only empty ones)");
    // A game of such a category is refused when it is created.
    if (!missing.empty())
        spdlog::warn("the question bank in {} has no file for: {}", folder.string(), missing);
    return QuestionBank(std::move(all));
}

// True means only that the name is known. A category whose file is missing still passes here and
// fails in Draw for lack of questions.
bool QuestionBank::Draws(std::string_view category) const {
    return category == kAllCategories || IsBankCategory(category);
}

// The pointers lead into questions_, so a pool must not outlive the bank.
std::vector<const BankQuestion*> QuestionBank::Pool(std::string_view category) const {
    std::vector<const BankQuestion*> out;
    const bool all = category == kAllCategories;
    for (const auto& q : questions_) {
        if (all) {
            if (IsRoundCategory(q.category)) out.push_back(&q);
        } else if (q.category == category) {
            out.push_back(&q);
        }
    }
    return out;
}

// The new set is built before the lock is taken. A draw that already holds the old set keeps it
// alive through its shared pointer and finishes with it.
void ExcludedQuestions::Replace(Ids ids) {
    auto next = std::make_shared<const Ids>(std::move(ids));
    std::lock_guard lock(mutex_);
    ids_ = std::move(next);
}

void ExcludedQuestions::SetSource(std::function<std::vector<std::string>()> source,
                                  std::int64_t refreshMs) {
    std::lock_guard lock(mutex_);
    source_ = std::move(source);
    refreshMs_ = refreshMs;
    // Zero stands for "not read yet", so the next call of current() asks the new source at once.
    readAt_ = 0;
}

std::shared_ptr<const ExcludedQuestions::Ids> ExcludedQuestions::current() const {
    std::lock_guard lock(mutex_);
    if (source_) {
        const auto now = NowMs();
        // With refreshMs_ at 5000 and a read at 10000, the next read comes with the first call at
        // 15000 or later. The source runs under the lock, so other callers wait for its result
        // instead of starting a read of their own.
        if (readAt_ == 0 || now - readAt_ >= refreshMs_) {
            try {
                auto ids = source_();
                ids_ = std::make_shared<const Ids>(ids.begin(), ids.end());
                // Set only after the source has succeeded, which is what makes a failed read be
                // tried again on the next call.
                readAt_ = now;
            } catch (const std::exception& e) {
                // The last set read stands; asked again on the next draw.
                spdlog::warn("reading the excluded questions failed: {}", e.what());
            }
        }
    }
    return ids_;
}

BankDraw::BankDraw(std::shared_ptr<const QuestionBank> bank,
                   std::shared_ptr<const ExcludedQuestions> excluded)
    : bank_(std::move(bank)), excluded_(std::move(excluded)) {}

nlohmann::json BankDraw::Draw(const std::string& category, std::size_t count) {
    if (!bank_->Draws(category))
        throw ApiError::InvalidArgument("field 'categoryName': no category named '" + category +
                                        "' in the question bank");
    auto pool = bank_->Pool(category);
    // Without an exclusion list the whole pool is used. Erasing touches only this draw's vector of
    // pointers, and it must come before the size check so that excluded questions do not count as
    // available.
    if (excluded_) {
        auto ids = excluded_->current();
        std::erase_if(pool, [&ids](const BankQuestion* q) { return ids->contains(q->id); });
    }
    if (pool.size() < count)
        throw ApiError::FailedPrecondition("the question bank has only " +
                                           std::to_string(pool.size()) +
                                           " questions to draw for '" + category + "'");
    // The first `count` places of a partial Fisher-Yates shuffle: uniform, no repeats.
    auto& rng = Generator();
    nlohmann::json set = nlohmann::json::array();
    for (std::size_t i = 0; i < count; ++i) {
        // For a pool of 5 and a count of 2, the picks come from places 0 to 4, then 1 to 4. The
        // size check keeps i below the pool's size; with a count of 0 the loop never runs, so an
        // empty pool cannot make size() - 1 wrap around.
        std::uniform_int_distribution<std::size_t> pick(i, pool.size() - 1);
        std::swap(pool[i], pool[pick(rng)]);
        set.push_back(QuestionJson(*pool[i]));
    }
    return set;
}

// "correctAnswer" carries the sixth line of the question's block as it stood in the file, not a
// letter cut out of it.
nlohmann::json QuestionJson(const BankQuestion& q) {
    return {{"id", q.id},
            {"categoryName", q.category},
            {"questionText", q.question},
            {"answerA", q.answers[0]},
            {"answerB", q.answers[1]},
            {"answerC", q.answers[2]},
            {"answerD", q.answers[3]},
            {"correctAnswer", q.correct}};
}

}  // namespace quizdor::server
