#include "core/session_data.h"

#include "bank/question_id.h"
#include "bank/utf8.h"
#include "core/constants.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "net/value.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string_view>

namespace quizdor {

SessionData& SessionData::Instance(eng::Engine& engine) {
    if (auto* bank = engine.Provided<SessionData>()) return *bank;
    return engine.Provide(std::make_unique<SessionData>(engine.resources().root()));
}

void SessionData::Reset(eng::Engine& engine) {
    engine.Withdraw<SessionData>();
}

Explanations ParseExplanations(const std::string& text, const std::string& where) {
    Explanations out;
    size_t start = 0, line = 0;
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string_view l(text.data() + start, nl - start);
        start = nl + 1;
        ++line;
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        if (l.find_first_not_of(" \t") == std::string_view::npos || l.front() == '#') continue;
        auto bad = [&](const char* why) {
            eng::log::Warn("explanations: {}:{}: {}; line skipped", where, line, why);
        };
        const size_t space = l.find(' ');
        const std::string_view id = l.substr(0, std::min(space, l.size()));
        if (!text::IsQuestionId(id)) {
            bad("expected a question id (12 lower-case hex digits) and one space first");
            continue;
        }
        std::string_view sentence = space == std::string_view::npos ? "" : l.substr(space + 1);
        const auto first = sentence.find_first_not_of(" \t");
        sentence = first == std::string_view::npos ? "" : sentence.substr(first);
        while (!sentence.empty() && (sentence.back() == ' ' || sentence.back() == '\t'))
            sentence.remove_suffix(1);
        if (sentence.empty()) {
            bad("no explanation after the id");
            continue;
        }
        if (!text::DecodeUtf8(sentence)) {
            bad("not valid UTF-8");
            continue;
        }
        auto [it, fresh] =
            out.try_emplace(std::string(id), Explanation{std::string(sentence), line});
        if (!fresh)
            eng::log::Warn(
                "explanations: {}:{}: the id {} was explained on line {} already; line skipped",
                where, line, id, it->second.line);
    }
    return out;
}

QuestionList ParseCategory(const std::string& category, const std::string& text, size_t& lines,
                           const Explanations* explanations) {
    // Cut at every line feed and nothing else; empty pieces are lines, a carriage
    // return stays in its line.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    lines = parts.size();
    QuestionList out;
    for (size_t p = 0; p + 5 < parts.size(); p += 6) {
        Question q{category,     parts[p],     parts[p + 1],
                   parts[p + 2], parts[p + 3], parts[p + 4],
                   parts[p + 5], {},           {}};
        q.id = text::QuestionId(category, q.questionText,
                                {q.answerA, q.answerB, q.answerC, q.answerD});
        if (explanations)
            if (auto it = explanations->find(q.id); it != explanations->end())
                q.explanation = it->second.text;
        out.push_back(std::make_shared<const Question>(std::move(q)));
    }
    return out;
}

void SessionData::EnsureLoaded() {
    if (!questions.empty()) return;
    for (const Category& c : kCategories) {
        const std::string name(c.name);
        const std::filesystem::path file = root_ / c.bankFile;
        auto text = eng::ReadFile(file);
        QuestionList list;
        if (!text) {
            eng::log::Warn("question bank: {} is missing; the category has no questions",
                           file.string());
        } else {
            // The sidecar is optional: without it the category has no explanations.
            const std::filesystem::path sidecar = root_ / "explanations" / (name + ".txt");
            Explanations explanations;
            if (auto side = eng::ReadFile(sidecar)) {
                explanations = ParseExplanations(*side, sidecar.string());
            }
            size_t lines = 0;
            list = ParseCategory(name, *text, lines, &explanations);
            if (!explanations.empty()) {
                std::set<std::string> ids;
                for (const QuestionRef& q : list) ids.insert(q->id);
                for (const auto& [id, e] : explanations)
                    if (!ids.count(id))
                        eng::log::Warn("explanations: {}:{}: no question of {} has the id {}",
                                       sidecar.string(), e.line, name, id);
            }
            if (lines % 6 != 0)
                eng::log::Warn(
                    "question bank: {} has {} lines, not a multiple of six; kept its {} complete "
                    "questions",
                    file.string(), lines, list.size());
        }
        questions[name] = std::move(list);
    }
}

const QuestionList& SessionData::GetQuestions(const std::string& category) {
    EnsureLoaded();
    auto it = questions.find(category);
    return it == questions.end() ? empty_ : it->second;
}

QuestionRef SessionData::FindById(const std::string& id) {
    EnsureLoaded();
    if (byId_.empty())
        for (const auto& [name, list] : questions)
            for (const QuestionRef& q : list) byId_.emplace(q->id, q);
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

QuestionList SessionData::GetQuestions(std::nullopt_t) {
    EnsureLoaded();
    QuestionList all;
    for (const std::string& name : categoryNames) {
        const QuestionList& l = questions[name];
        all.insert(all.end(), l.begin(), l.end());
    }
    return all;
}

QuestionList SessionData::CreateQuestionsForCategory(const std::string& selectedCategory) {
    EnsureLoaded();
    const int max = Constants::MAXIMUM_ONLINE_GAME_QUESTIONS;
    QuestionList result;
    auto it = questions.find(selectedCategory);
    if (it != questions.end()) {
        const QuestionList& l = it->second;
        if (l.empty()) return result;  // nothing to draw from
        int n = static_cast<int>(l.size());
        // The upper bound is n - 1: the category's last question is never drawn.
        while (static_cast<int>(result.size()) < max)
            result.push_back(l[eng::RandomRange(0, n - 1)]);
        return result;
    }
    bool any = false;
    for (auto& [k, l] : questions) any = any || !l.empty();
    if (!any) return result;
    while (static_cast<int>(result.size()) < max) {
        for (const std::string& name : categoryNames) {
            if (static_cast<int>(result.size()) >= max) break;
            const QuestionList& l = questions[name];
            if (l.empty()) continue;
            result.push_back(l[eng::RandomRange(0, static_cast<int>(l.size()))]);
        }
    }
    return result;
}

std::string QuestionsToJson(const QuestionList& list) {
    std::string out = "[";
    for (auto& q : list) {
        if (out.size() > 1) out += ',';
        out += net::ToJsonObject({{"categoryName", q->categoryName},
                                  {"questionText", q->questionText},
                                  {"answerA", q->answerA},
                                  {"answerB", q->answerB},
                                  {"answerC", q->answerC},
                                  {"answerD", q->answerD},
                                  {"correctAnswer", q->correctAnswer}});
    }
    return out + "]";
}

}  // namespace quizdor
