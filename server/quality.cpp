#include "server/quality.h"

#include "bank/question_id.h"
#include "server/api_error.h"
#include "server/secrets.h"
#include "server/submissions.h"
#include "server/validation.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

namespace quizdor::server {

namespace {

constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;

std::int64_t ToInt(const std::string& s) {
    std::int64_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

std::size_t CodePoints(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

nlohmann::json QuestionJson(const bank::BankQuestion& q) {
    return {{"id", q.id},
            {"category", q.category},
            {"question", q.question},
            {"answers", q.answers},
            {"correct", std::string(1, q.correct)}};
}

nlohmann::json StatsJson(const QuestionStats& s) {
    nlohmann::json j = {{"id", s.id},         {"category", s.category}, {"question", s.question},
                        {"shown", s.shown},   {"right", s.right},       {"wrong", s.wrong},
                        {"passed", s.passed}, {"fifty", s.fifty},       {"reports", s.reports},
                        {"state", s.state},   {"review", s.review}};
    j["rightRate"] = s.rightRate ? nlohmann::json(*s.rightRate) : nlohmann::json(nullptr);
    j["medianSeconds"] =
        s.medianSeconds ? nlohmann::json(*s.medianSeconds) : nlohmann::json(nullptr);
    return j;
}

const char* const kStateActive = "active";
const char* const kStateQuarantined = "quarantined";

}  // namespace

std::int64_t QuestionStats::reportCount() const {
    std::int64_t n = 0;
    for (auto r : reports) n += r;
    return n;
}

void QuestionCatalog::Load(const std::filesystem::path& questions,
                           const std::filesystem::path& corrections) {
    categories_ = bank::ReadBankFolder(questions);
    byId_.clear();
    for (const auto& [name, list] : categories_)
        for (const auto& q : list) byId_.emplace(q.id, &q);
    corrections_ = {};
    corrections_.LoadFolder(corrections);
    correctionsFolder_ = corrections;
    questionsFolder_ = questions;
    loaded_ = true;
}

const bank::BankQuestion* QuestionCatalog::Find(const std::string& id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

std::optional<AnswerEvent> ParseAnswerValue(const std::string& value) {
    auto first = value.find(';');
    auto second = first == std::string::npos ? first : value.find(';', first + 1);
    if (second == std::string::npos) return std::nullopt;
    const std::string outcome = value.substr(0, first);
    const std::string seconds = value.substr(first + 1, second - first - 1);
    const std::string lifeline = value.substr(second + 1);
    AnswerEvent e;
    if (outcome == "right")
        e.outcome = AnswerEvent::Outcome::right;
    else if (outcome == "wrong")
        e.outcome = AnswerEvent::Outcome::wrong;
    else if (outcome == "pass")
        e.outcome = AnswerEvent::Outcome::pass;
    else
        return std::nullopt;
    if (lifeline == "fifty")
        e.fifty = true;
    else if (lifeline != "none")
        return std::nullopt;
    if (seconds.empty() || seconds.find_first_not_of("0123456789.") != std::string::npos)
        return std::nullopt;
    auto [end, ec] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), e.seconds);
    if (ec != std::errc() || end != seconds.data() + seconds.size() || !std::isfinite(e.seconds) ||
        e.seconds > 3600)
        return std::nullopt;
    return e;
}

QualityService::QualityService(Store& store, const QuestionCatalog& catalog)
    : store_(store), catalog_(catalog) {}

QualityService::EffectiveBank QualityService::Effective() {
    EffectiveBank e;
    e.table = catalog_.corrections();
    auto rows = store_.Query(
        "SELECT old_id, new_id, category, question, answer_a, answer_b, answer_c, answer_d, "
        "correct_answer, note, created_ms FROM question_edits ORDER BY id");
    for (auto& row : rows) {
        Edit edit;
        edit.oldId = row[0];
        edit.newId = row[1];
        edit.question.category = row[2];
        edit.question.question = row[3];
        for (std::size_t k = 0; k < 4; ++k) edit.question.answers[k] = row[4 + k];
        edit.question.correct = row[8].empty() ? 'A' : row[8][0];
        edit.question.id = edit.newId.empty() ? edit.oldId : edit.newId;
        edit.note = row[9];
        edit.createdMs = ToInt(row[10]);
        // A change already shipped in the bank's own table is in it once.
        if (edit.newId != edit.oldId && !e.table.Has(edit.oldId)) {
            try {
                e.table.Add(edit.oldId, edit.newId.empty()
                                            ? std::nullopt
                                            : std::optional<std::string>(edit.newId));
            } catch (const std::runtime_error& err) {
                spdlog::warn("correction {} -> {} left out: {}", edit.oldId, edit.newId,
                             err.what());
            }
        }
        e.editByOldId[edit.oldId] = e.edits.size();
        if (!edit.newId.empty()) e.editByNewId[edit.newId] = e.edits.size();
        e.edits.push_back(std::move(edit));
    }
    return e;
}

std::optional<bank::BankQuestion> QualityService::FindQuestion(const EffectiveBank& e,
                                                               const std::string& id) const {
    if (auto it = e.editByNewId.find(id); it != e.editByNewId.end())
        return e.edits[it->second].question;
    if (const auto* q = catalog_.Find(id)) return *q;
    return std::nullopt;
}

std::map<std::string, std::string> QualityService::States() {
    std::map<std::string, std::string> out;
    for (auto& row : store_.Query("SELECT question_id, state FROM question_states"))
        out[row[0]] = row[1];
    return out;
}

std::string QualityService::StateOf(const EffectiveBank& e, const std::string& id) {
    if (auto it = e.editByOldId.find(id);
        it != e.editByOldId.end() && it->second < e.edits.size()) {
        const auto& edit = e.edits[it->second];
        if (edit.newId.empty()) return "retired";
        if (edit.newId != edit.oldId) return "corrected";
    }
    if (!e.table.Resolve(id)) return "retired";
    if (auto now = e.table.Resolve(id); now && *now != id) return "corrected";
    auto rows =
        store_.Query("SELECT state FROM question_states WHERE question_id = $1", {std::string(id)});
    return rows.empty() ? kStateActive : rows[0][0];
}

ReportOutcome QualityService::Report(const std::string& device, const std::string& body,
                                     std::int64_t nowMs) {
    auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        throw ApiError::InvalidArgument("Cererea trebuie să fie un obiect JSON.");
    if (!j.contains("questionId") || !j["questionId"].is_string() ||
        !text::IsQuestionId(j["questionId"].get<std::string>()))
        throw ApiError::InvalidArgument(
            "Id-ul întrebării lipsește sau nu are forma cerută: 12 cifre hexazecimale "
            "(questionId).");
    if (!j.contains("reason") || !j["reason"].is_number_integer() || j["reason"].get<int>() < 0 ||
        j["reason"].get<int>() >= kReportReasons)
        throw ApiError::InvalidArgument("Motivul trebuie să fie un număr de la 0 la 4 (reason).");
    std::string note;
    if (j.contains("text") && !j["text"].is_null()) {
        if (!j["text"].is_string())
            throw ApiError::InvalidArgument("Textul raportului trebuie să fie un text (text).");
        note = j["text"].get<std::string>();
        if (!IsValidUtf8(note) || FindControlCharacter(note, true) != std::string::npos)
            throw ApiError::InvalidArgument(
                "Textul raportului nu este UTF-8 sau are caractere de control (text).");
        if (CodePoints(note) > kReportTextChars)
            throw ApiError::InvalidArgument("Textul raportului are peste " +
                                            std::to_string(kReportTextChars) +
                                            " de caractere (text).");
    }
    for (auto& [key, value] : j.items()) {
        if (key != "questionId" && key != "reason" && key != "text")
            throw ApiError::InvalidArgument("Câmp necunoscut în raport: " + key + ".");
    }
    const int reason = j["reason"].get<int>();
    const auto e = Effective();
    const auto resolved = e.table.Resolve(j["questionId"].get<std::string>());
    if (!resolved) throw ApiError::NotFound("Întrebarea a fost scoasă din joc (questionId).");
    if (catalog_.loaded() && !FindQuestion(e, *resolved))
        throw ApiError::NotFound("Nu există nicio întrebare cu acest id în joc (questionId).");
    const std::string id = *resolved;

    ReportOutcome outcome{id, false};
    store_.Transact([&](SqlSession& db) {
        db.Lock("reports:" + device);
        if (!db.Run("SELECT 1 FROM reports WHERE device = $1 AND question_id = $2", {device, id})
                 .empty())
            throw ApiError::AlreadyExists("Ai raportat deja această întrebare.");
        auto recent = db.Run(
            "SELECT COUNT(*), MIN(created_ms) FROM reports WHERE device = $1 AND created_ms > $2",
            {device, nowMs - kDayMs});
        if (!recent.empty() && ToInt(recent[0][0]) >= kReportsPerDevicePerDay) {
            const std::int64_t wait =
                std::max<std::int64_t>(1, (ToInt(recent[0][1]) + kDayMs - nowMs + 999) / 1000);
            throw ApiError::TooManyRequests("Ai trimis deja " +
                                            std::to_string(kReportsPerDevicePerDay) +
                                            " rapoarte în ultimele 24 de ore; poți trimite "
                                            "altele mai târziu.")
                .WithHeader("Retry-After", std::to_string(wait));
        }
        db.Run(
            "INSERT INTO reports(question_id, device, reason, text, created_ms) "
            "VALUES($1, $2, $3, $4, $5)",
            {id, device, static_cast<std::int64_t>(reason), note, nowMs});
        if (reason > 1) return;
        db.Lock("question:" + id);
        auto state =
            db.Run("SELECT state, cleared_ms FROM question_states WHERE question_id = $1", {id});
        if (!state.empty() && state[0][0] == kStateQuarantined) {
            outcome.quarantined = true;
            return;
        }
        const std::int64_t cleared = state.empty() ? 0 : ToInt(state[0][1]);
        auto devices = db.Run(
            "SELECT COUNT(DISTINCT device) FROM reports WHERE question_id = $1 AND reason <= 1 "
            "AND created_ms > $2",
            {id, cleared});
        if (ToInt(devices[0][0]) < kQuarantineDevices) return;
        db.Run(
            "INSERT INTO question_states(question_id, state, changed_ms, cleared_ms, note) "
            "VALUES($1, $2, $3, $4, '') ON CONFLICT(question_id) DO UPDATE SET state = "
            "excluded.state, changed_ms = excluded.changed_ms",
            {id, std::string(kStateQuarantined), nowMs, cleared});
        outcome.quarantined = true;
        spdlog::info("question {} quarantined after {} reports", id, kQuarantineDevices);
    });
    return outcome;
}

std::vector<std::string> QualityService::ExcludedIds() {
    std::set<std::string> ids;
    for (auto& row : store_.Query("SELECT question_id FROM question_states WHERE state = $1",
                                  {std::string(kStateQuarantined)}))
        ids.insert(row[0]);
    for (auto& row : store_.Query("SELECT old_id, new_id FROM question_edits"))
        if (row[0] != row[1]) ids.insert(row[0]);
    return {ids.begin(), ids.end()};
}

std::pair<std::string, std::string> QualityService::QuarantineDocument() {
    const auto ids = ExcludedIds();
    std::string body = nlohmann::json({{"ids", ids}}).dump();
    return {body, "\"" + Sha256Hex(body).substr(0, 20) + "\""};
}

std::vector<QuestionStats> QualityService::Stats(const std::optional<std::string>& category) {
    const auto e = Effective();
    std::map<std::string, QuestionStats> byId;
    // Times of the right and wrong answers of each question, with how often each came.
    std::map<std::string, std::vector<std::pair<double, std::int64_t>>> times;
    auto entry = [&](const std::string& rawId) -> QuestionStats* {
        auto resolved = e.table.Resolve(rawId);
        const std::string id = resolved.value_or(rawId);
        auto [it, isNew] = byId.try_emplace(id);
        if (isNew) {
            it->second.id = id;
            if (auto q = FindQuestion(e, id)) {
                it->second.category = q->category;
                it->second.question = q->question;
            } else if (const auto* old = catalog_.Find(rawId)) {
                it->second.category = old->category;
                it->second.question = old->question;
            }
        }
        return &it->second;
    };
    std::int64_t malformed = 0;
    // The game sends tenths of a second, so equal values are many: the store counts them.
    for (auto& row : store_.Query(
             "SELECT parameter, value, COUNT(*) FROM analytics_events WHERE name = 'answer' "
             "GROUP BY parameter, value")) {
        auto answer = ParseAnswerValue(row[1]);
        const std::int64_t n = ToInt(row[2]);
        if (!answer || !text::IsQuestionId(row[0])) {
            malformed += n;
            continue;
        }
        auto* s = entry(row[0]);
        s->shown += n;
        if (answer->fifty) s->fifty += n;
        switch (answer->outcome) {
            case AnswerEvent::Outcome::right:
                s->right += n;
                times[s->id].emplace_back(answer->seconds, n);
                break;
            case AnswerEvent::Outcome::wrong:
                s->wrong += n;
                times[s->id].emplace_back(answer->seconds, n);
                break;
            case AnswerEvent::Outcome::pass:
                s->passed += n;
                break;
        }
    }
    if (malformed > 0) spdlog::debug("{} answer events were not of the expected form", malformed);
    for (auto& row : store_.Query(
             "SELECT question_id, reason, COUNT(*) FROM reports GROUP BY question_id, reason")) {
        const auto reason = ToInt(row[1]);
        if (reason >= 0 && reason < kReportReasons) entry(row[0])->reports[reason] += ToInt(row[2]);
    }
    const auto known = States();
    std::vector<QuestionStats> out;
    for (auto& [id, s] : byId) {
        if (category && s.category != *category) continue;
        const auto answered = s.right + s.wrong;
        if (answered > 0)
            s.rightRate = static_cast<double>(s.right) / static_cast<double>(answered);
        auto& t = times[id];
        if (!t.empty()) {
            std::sort(t.begin(), t.end());
            // The k-th time (from 0) of the answers in order.
            auto nth = [&t](std::int64_t k) {
                for (const auto& [seconds, count] : t) {
                    if (k < count) return seconds;
                    k -= count;
                }
                return t.back().first;
            };
            const std::int64_t n = answered;
            s.medianSeconds = n % 2 == 1 ? nth(n / 2) : (nth(n / 2 - 1) + nth(n / 2)) / 2;
        }
        s.review = answered >= kReviewMinAnswers && s.rightRate &&
                   (*s.rightRate <= 0.05 || *s.rightRate >= 0.98);
        if (auto it = e.editByOldId.find(id); it != e.editByOldId.end()) {
            s.state = e.edits[it->second].newId.empty() ? "retired" : "corrected";
        } else if (!e.table.Resolve(id)) {
            s.state = "retired";
        } else if (auto st = known.find(id); st != known.end()) {
            s.state = st->second;
        } else {
            s.state = kStateActive;
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<QuestionStats> QualityService::Worst(std::vector<QuestionStats> all, std::size_t n) {
    std::stable_sort(all.begin(), all.end(), [](const QuestionStats& a, const QuestionStats& b) {
        if (a.reportCount() != b.reportCount()) return a.reportCount() > b.reportCount();
        if (a.review != b.review) return a.review;
        const double ra = a.rightRate.value_or(2.0), rb = b.rightRate.value_or(2.0);
        if (ra != rb) return ra < rb;
        return a.shown > b.shown;
    });
    if (all.size() > n) all.resize(n);
    return all;
}

nlohmann::json QualityService::ReportedQuestions() {
    const auto e = Effective();
    std::map<std::string, nlohmann::json> groups;
    for (auto& row : store_.Query(
             "SELECT question_id, reason, text, created_ms FROM reports ORDER BY created_ms")) {
        const std::string id = e.table.Resolve(row[0]).value_or(row[0]);
        auto& g = groups[id];
        g["reports"].push_back({{"reason", ToInt(row[1])},
                                {"text", row[2]},
                                {"createdMs", ToInt(row[3])},
                                {"filedUnder", row[0]}});
    }
    std::map<std::string, QuestionStats> statsById;
    for (auto& s : Stats()) statsById[s.id] = s;
    nlohmann::json out = nlohmann::json::array();
    for (auto& [id, g] : groups) {
        nlohmann::json item = {{"id", id}};
        if (auto q = FindQuestion(e, id)) item["question"] = QuestionJson(*q);
        item["reports"] = g["reports"];
        if (auto it = statsById.find(id); it != statsById.end()) {
            item["stats"] = StatsJson(it->second);
            item["state"] = it->second.state;
        } else {
            item["state"] = StateOf(e, id);
        }
        out.push_back(std::move(item));
    }
    // Quarantined first, then the most reported.
    std::stable_sort(out.begin(), out.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
        const bool qa = a["state"] == kStateQuarantined, qb = b["state"] == kStateQuarantined;
        if (qa != qb) return qa;
        return a["reports"].size() > b["reports"].size();
    });
    return out;
}

nlohmann::json QualityService::QuestionDetail(const std::string& id) {
    if (!text::IsQuestionId(id)) throw ApiError::InvalidArgument("not a question id");
    const auto e = Effective();
    auto q = FindQuestion(e, id);
    if (!q) {
        // A retired question is still shown from the edit that retired it.
        if (auto it = e.editByOldId.find(id); it != e.editByOldId.end())
            q = e.edits[it->second].question;
    }
    if (!q) throw ApiError::NotFound("no question with id " + id);
    nlohmann::json out = {{"question", QuestionJson(*q)}, {"state", StateOf(e, id)}};
    if (auto it = e.editByOldId.find(id); it != e.editByOldId.end()) {
        const auto& edit = e.edits[it->second];
        out["edit"] = {{"newId", edit.newId}, {"note", edit.note}, {"createdMs", edit.createdMs}};
    }
    return out;
}

nlohmann::json QualityService::Charts(std::int64_t nowMs) {
    const std::int64_t today = nowMs / kDayMs;
    const std::int64_t since = (today - 29) * kDayMs;
    auto series = [&](const std::string& sql) {
        std::map<std::int64_t, std::int64_t> counts;
        for (auto& row : store_.Query(sql, {since})) counts[ToInt(row[0])] = ToInt(row[1]);
        nlohmann::json days = nlohmann::json::array();
        for (std::int64_t d = today - 29; d <= today; ++d) {
            auto it = counts.find(d);
            days.push_back({{"day", d * kDayMs}, {"count", it == counts.end() ? 0 : it->second}});
        }
        return days;
    };
    nlohmann::json out;
    out["answersPerDay"] = series(
        "SELECT received_ms / 86400000 AS d, COUNT(*) FROM analytics_events WHERE name = "
        "'answer' AND received_ms >= $1 GROUP BY d");
    out["reportsPerDay"] = series(
        "SELECT created_ms / 86400000 AS d, COUNT(*) FROM reports WHERE created_ms >= $1 "
        "GROUP BY d");
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> byCategory;
    for (const auto& s : Stats()) {
        if (s.category.empty()) continue;
        byCategory[s.category].first += s.right;
        byCategory[s.category].second += s.right + s.wrong;
    }
    nlohmann::json categories = nlohmann::json::array();
    for (const auto& [name, counts] : byCategory) {
        if (counts.second == 0) continue;
        categories.push_back({{"category", name},
                              {"answers", counts.second},
                              {"rightRate", static_cast<double>(counts.first) /
                                                static_cast<double>(counts.second)}});
    }
    out["rightRateByCategory"] = categories;
    return out;
}

void QualityService::Restore(const std::string& id, const std::string& note, std::int64_t nowMs) {
    if (!text::IsQuestionId(id)) throw ApiError::InvalidArgument("not a question id");
    store_.Transact([&](SqlSession& db) {
        db.Lock("question:" + id);
        auto state = db.Run("SELECT state FROM question_states WHERE question_id = $1", {id});
        if (state.empty() || state[0][0] != kStateQuarantined)
            throw ApiError::FailedPrecondition("question " + id + " is not in quarantine");
        // Reports from before the restore no longer count towards a new quarantine.
        db.Run(
            "UPDATE question_states SET state = $1, changed_ms = $2, cleared_ms = $2, note = $3 "
            "WHERE question_id = $4",
            {std::string(kStateActive), nowMs, note, id});
    });
}

void QualityService::Retire(const std::string& id, const std::string& note, std::int64_t nowMs) {
    if (!text::IsQuestionId(id)) throw ApiError::InvalidArgument("not a question id");
    const auto e = Effective();
    auto q = FindQuestion(e, id);
    if (!q) throw ApiError::NotFound("no question with id " + id);
    if (e.editByOldId.contains(id) || e.table.Resolve(id) != id)
        throw ApiError::FailedPrecondition("question " + id + " was already corrected or retired");
    RequirePlainText(note, "note");
    store_.Transact([&](SqlSession& db) {
        db.Run(
            "INSERT INTO question_edits(old_id, new_id, category, question, answer_a, answer_b, "
            "answer_c, answer_d, correct_answer, note, created_ms) VALUES($1, '', $2, $3, $4, $5, "
            "$6, $7, $8, $9, $10)",
            {id, q->category, q->question, q->answers[0], q->answers[1], q->answers[2],
             q->answers[3], std::string(1, q->correct), note, nowMs});
    });
}

std::string QualityService::Correct(const std::string& id, const nlohmann::json& edit,
                                    std::int64_t nowMs) {
    if (!text::IsQuestionId(id)) throw ApiError::InvalidArgument("not a question id");
    if (!edit.is_object()) throw ApiError::InvalidArgument("the edit must be a JSON object");
    const auto e = Effective();
    auto q = FindQuestion(e, id);
    if (!q) throw ApiError::NotFound("no question with id " + id);
    if (e.editByOldId.contains(id) || e.table.Resolve(id) != id)
        throw ApiError::FailedPrecondition("question " + id +
                                           " was already corrected or retired; edit its new form");
    bank::BankQuestion next = *q;
    auto field = [&](const nlohmann::json& v, const std::string& name, std::size_t maxChars) {
        if (!v.is_string()) throw ApiError::InvalidArgument("'" + name + "' must be a text");
        std::string text = WithCommaBelow(v.get<std::string>());
        while (!text.empty() && text.back() == ' ') text.pop_back();
        while (!text.empty() && text.front() == ' ') text.erase(0, 1);
        if (text.empty()) throw ApiError::InvalidArgument("'" + name + "' is empty");
        if (!IsValidUtf8(text)) throw ApiError::InvalidArgument("'" + name + "' is not UTF-8");
        RequirePlainText(text, "'" + name + "'");
        if (CodePoints(text) > maxChars)
            throw ApiError::InvalidArgument("'" + name + "' is longer than " +
                                            std::to_string(maxChars) + " characters");
        return text;
    };
    if (!edit.contains("question") || !edit.contains("answers") || !edit["answers"].is_array() ||
        edit["answers"].size() != 4 || !edit.contains("correct"))
        throw ApiError::InvalidArgument(
            "the edit needs 'question', four 'answers' and 'correct' (A to D)");
    next.question = field(edit["question"], "question", kProposalQuestionChars);
    for (std::size_t k = 0; k < 4; ++k)
        next.answers[k] =
            field(edit["answers"][k], "answers[" + std::to_string(k) + "]", kProposalAnswerChars);
    for (std::size_t a = 0; a < 4; ++a)
        for (std::size_t b = a + 1; b < 4; ++b)
            if (text::NormalizeText(next.answers[a]) == text::NormalizeText(next.answers[b]))
                throw ApiError::InvalidArgument("answers " + std::string(1, char('A' + a)) +
                                                " and " + std::string(1, char('A' + b)) +
                                                " are the same");
    const std::string letter =
        edit["correct"].is_string() ? edit["correct"].get<std::string>() : "";
    if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'D')
        throw ApiError::InvalidArgument("'correct' must be one of A, B, C, D");
    next.correct = letter[0];
    std::string note;
    if (edit.contains("note") && edit["note"].is_string()) note = edit["note"].get<std::string>();
    RequirePlainText(note, "note");
    next.id =
        text::QuestionId(next.category, next.question,
                         {next.answers[0], next.answers[1], next.answers[2], next.answers[3]});
    if (next.id != id && FindQuestion(e, next.id))
        throw ApiError::AlreadyExists("the corrected question is already in the bank as " +
                                      next.id);
    store_.Transact([&](SqlSession& db) {
        db.Run(
            "INSERT INTO question_edits(old_id, new_id, category, question, answer_a, answer_b, "
            "answer_c, answer_d, correct_answer, note, created_ms) VALUES($1, $2, $3, $4, $5, "
            "$6, $7, $8, $9, $10, $11)",
            {id, next.id, next.category, next.question, next.answers[0], next.answers[1],
             next.answers[2], next.answers[3], std::string(1, next.correct), note, nowMs});
        // The corrected question starts clean: reports on the old text do not count.
        db.Run(
            "INSERT INTO question_states(question_id, state, changed_ms, cleared_ms, note) "
            "VALUES($1, $2, $3, $3, $4) ON CONFLICT(question_id) DO UPDATE SET state = "
            "excluded.state, changed_ms = excluded.changed_ms, cleared_ms = excluded.cleared_ms",
            {next.id, std::string(kStateActive), nowMs, note});
    });
    return next.id;
}

std::map<std::string, std::string> QualityService::ExportedFiles() {
    if (!catalog_.loaded())
        throw std::runtime_error("no bank loaded: give the folder of category files with --bank");
    const auto e = Effective();
    // The moderators' changes alone, resolved over chains of corrections.
    bank::CorrectionTable moderated;
    for (const auto& edit : e.edits) {
        if (edit.newId == edit.oldId) continue;
        try {
            moderated.Add(edit.oldId, edit.newId.empty() ? std::nullopt
                                                         : std::optional<std::string>(edit.newId));
        } catch (const std::runtime_error&) {
        }
    }
    std::map<std::string, std::string> files;
    for (const auto& [category, questions] : catalog_.categories()) {
        std::vector<bank::BankQuestion> out;
        std::string lines;
        for (const auto& q : questions) {
            auto now = moderated.Resolve(q.id);
            if (!now) {
                if (!catalog_.corrections().Has(q.id))
                    lines += bank::CorrectionLine(q.id, {}) + '\n';
                continue;
            }
            bank::BankQuestion written = q;
            if (auto it = e.editByNewId.find(*now); it != e.editByNewId.end())
                written = e.edits[it->second].question;
            written.index = static_cast<int>(out.size());
            if (*now != q.id && !catalog_.corrections().Has(q.id))
                lines += bank::CorrectionLine(q.id, *now) + '\n';
            out.push_back(std::move(written));
        }
        files["questions/" + category + ".txt"] = bank::WriteCategory(out);
        const auto explanationsFile = catalog_.explanationsFolder() / (category + ".txt");
        if (std::filesystem::exists(explanationsFile)) {
            // "<id> <sentence>" a line; comments and blank lines are kept at the top.
            std::map<std::string, std::string> sentences;
            std::string kept, written;
            std::istringstream in(ReadFile(explanationsFile));
            for (std::string line; std::getline(in, line);) {
                if (line.empty() || line[0] == '#') {
                    if (sentences.empty()) kept += line + '\n';
                    continue;
                }
                auto space = line.find(' ');
                if (space != std::string::npos)
                    sentences[line.substr(0, space)] = line.substr(space);
            }
            for (const auto& q : questions) {
                auto now = moderated.Resolve(q.id);
                auto it = sentences.find(q.id);
                if (now && it != sentences.end()) written += *now + it->second + '\n';
            }
            files["explanations/" + category + ".txt"] = kept + written;
        }
        std::string table = ReadFile(catalog_.correctionsFolder() / (category + ".txt"));
        if (!lines.empty()) {
            if (!table.empty() && table.back() != '\n') table += '\n';
            table += lines;
        }
        if (!table.empty()) files["corrections/" + category + ".txt"] = table;
    }
    return files;
}

std::vector<std::string> QualityService::ExportBank(const std::filesystem::path& out) {
    namespace fs = std::filesystem;
    std::vector<std::string> written;
    for (const auto& [relative, text] : ExportedFiles()) {
        const fs::path path = out / fs::u8path(relative);
        fs::create_directories(path.parent_path());
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << text;
        file.close();
        if (!file) throw std::runtime_error("cannot write " + path.string());
        written.push_back(relative);
    }
    return written;
}

std::string QualityService::NewAdminToken(std::int64_t nowMs) {
    const std::string token = NewToken();
    store_.Transact([&](SqlSession& db) {
        db.Run("DELETE FROM admin_tokens");
        db.Run("INSERT INTO admin_tokens(token_hash, created_ms) VALUES($1, $2)",
               {Sha256Hex(token), nowMs});
    });
    return token;
}

bool QualityService::IsAdmin(const std::optional<std::string>& authorization) {
    static constexpr std::string_view kBearer = "Bearer ";
    if (!authorization || authorization->size() <= kBearer.size() ||
        authorization->compare(0, kBearer.size(), kBearer) != 0)
        return false;
    const std::string secret = authorization->substr(kBearer.size());
    return !store_.Query("SELECT 1 FROM admin_tokens WHERE token_hash = $1", {Sha256Hex(secret)})
                .empty();
}

}  // namespace quizdor::server
