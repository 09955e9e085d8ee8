#include "server/submissions.h"

#include "bank/categories.h"
#include "bank/question_id.h"
#include "server/api_error.h"
#include "server/form.h"
#include "server/validation.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <sstream>
#include <unordered_set>

namespace quizdor::server {

namespace {

std::size_t CodePoints(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// One line of a category file: no line breaks, no tabs, no doubled or edge spaces.
std::string OneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        bool space = c == '\n' || c == '\r' || c == '\t' || c == ' ';
        if (space) {
            if (!out.empty() && out.back() != ' ') out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Checks a decoded form and stores it unless it repeats a bank question (`bankKeys`)
// or one the store holds.
std::int64_t QueueProposal(Store& store, const std::unordered_set<std::string>& bankKeys,
                           const std::map<std::string, std::string>& form, std::int64_t nowMs) {
    Submission s = SubmissionFromForm(form, nowMs);
    if (bankKeys.contains(DuplicateKey(s.question))) {
        throw ApiError::AlreadyExists("Întrebarea există deja în joc.");
    }
    auto id = store.AddSubmissionUnlessDuplicate(s);
    if (!id) throw ApiError::AlreadyExists("Întrebarea a fost deja propusă.");
    return *id;
}

}  // namespace

const std::vector<std::string>& ProposalCategories() {
    static const std::vector<std::string> names = CategoryNameList();
    return names;
}

std::string WithCommaBelow(std::string text) {
    text = ReplaceAll(std::move(text), "ş", "ș");
    text = ReplaceAll(std::move(text), "Ş", "Ș");
    text = ReplaceAll(std::move(text), "ţ", "ț");
    return ReplaceAll(std::move(text), "Ţ", "Ț");
}

std::string DuplicateKey(std::string_view question) {
    return text::NormalizeText(question);
}

Submission SubmissionFromForm(const std::map<std::string, std::string>& form, std::int64_t nowMs) {
    struct Field {
        const char* name;
        const char* shown;  // how the form calls it, for the message
        std::size_t maxChars;
        std::string Submission::*target;
    };
    static const std::array<Field, 7> fields = {{
        {"question", "întrebarea", kProposalQuestionChars, &Submission::question},
        {"category", "categoria", limits::kCategory, &Submission::category},
        {"answerA", "varianta A", kProposalAnswerChars, &Submission::answerA},
        {"answerB", "varianta B", kProposalAnswerChars, &Submission::answerB},
        {"answerC", "varianta C", kProposalAnswerChars, &Submission::answerC},
        {"answerD", "varianta D", kProposalAnswerChars, &Submission::answerD},
        {"correctAnswer", "răspunsul corect", limits::kCorrectAnswer, &Submission::correctAnswer},
    }};
    Submission s;
    s.createdMs = nowMs;
    s.status = "pending";
    for (const auto& f : fields) {
        const std::string where = std::string(" (") + f.name + ")";
        auto it = form.find(f.name);
        if (it == form.end() || OneLine(it->second).empty()) {
            throw ApiError::InvalidArgument(std::string("Lipsește ") + f.shown + where + ".");
        }
        if (!IsValidUtf8(it->second)) {
            throw ApiError::InvalidArgument(std::string("Textul din ") + f.shown + where +
                                            " nu este UTF-8.");
        }
        std::string value = WithCommaBelow(it->second);
        if (CodePoints(value) > f.maxChars) {
            throw ApiError::InvalidArgument(std::string("Textul din ") + f.shown + where +
                                            " are peste " + std::to_string(f.maxChars) +
                                            " de caractere.");
        }
        s.*f.target = std::move(value);
    }
    // Compared as the bank linter compares them: without case, diacritics or punctuation.
    const std::array<const std::string*, 4> answers = {&s.answerA, &s.answerB, &s.answerC,
                                                       &s.answerD};
    for (std::size_t later = 1; later < answers.size(); ++later) {
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            if (text::NormalizeText(*answers[later]) != text::NormalizeText(*answers[earlier]))
                continue;
            const char a = static_cast<char>('A' + earlier), b = static_cast<char>('A' + later);
            throw ApiError::InvalidArgument(std::string("Varianta ") + b +
                                            " este la fel ca varianta " + a + " (answer" + b +
                                            ").");
        }
    }
    const auto& names = ProposalCategories();
    if (std::find(names.begin(), names.end(), s.category) == names.end()) {
        throw ApiError::InvalidArgument("Categoria „" + s.category + "” nu există (category).");
    }
    if (s.correctAnswer.size() != 1 || s.correctAnswer[0] < 'A' || s.correctAnswer[0] > 'D') {
        throw ApiError::InvalidArgument(
            "Răspunsul corect trebuie să fie una dintre literele A, B, C, D (correctAnswer).");
    }
    return s;
}

Intake::Intake(Store& store, const std::filesystem::path& bankFolder) : store_(store) {
    if (bankFolder.empty()) return;
    for (const auto& name : ProposalCategories()) {
        std::ifstream file(bankFolder / (name + ".txt"), std::ios::binary);
        std::string line;
        for (int i = 0; std::getline(file, line); ++i) {
            if (i % 6 == 0) bankKeys_.insert(DuplicateKey(line));
        }
    }
}

std::int64_t Intake::Accept(const std::string& formBody, std::int64_t nowMs) const {
    const auto form = DecodeForm(formBody);
    // Only the question and its answers are written on several lines.
    for (const auto& [name, value] : form) {
        RequirePlainText(name, "a form field name");
        RequirePlainText(value, "form field '" + name + "'",
                         name != "category" && name != "correctAnswer");
    }
    return QueueProposal(store_, bankKeys_, form, nowMs);
}

std::int64_t AcceptProposal(Store& store, const std::string& formBody, std::int64_t nowMs) {
    return QueueProposal(store, {}, DecodeForm(formBody), nowMs);
}

std::map<std::string, std::string> ExportApproved(const std::vector<Submission>& submissions) {
    std::map<std::string, std::string> files;
    for (const auto& s : submissions) {
        if (s.status != "approved") continue;
        auto& file = files[OneLine(s.category)];
        if (!file.empty()) file += '\n';
        for (const auto* line : {&s.question, &s.answerA, &s.answerB, &s.answerC, &s.answerD}) {
            file += OneLine(*line);
            file += '\n';
        }
        file += OneLine(s.correctAnswer);
    }
    return files;
}

std::string AppendRecords(const std::string& existing, const std::string& records) {
    if (existing.empty() || existing.back() == '\n') return existing + records;
    return existing + '\n' + records;
}

}  // namespace quizdor::server
