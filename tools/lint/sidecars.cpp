/*
 * Reads the explanation and correction files and reports whatever does not fit the question bank.
 * Each kind of file is handled in two steps: a parser turns the bytes into records that keep their
 * line number, then a check compares those records with the ids of the bank. Both parsers take
 * their lines from ContentLines, so encoding faults and line counting work alike in both. A bad
 * line adds to `faults` and the rest of the file is still handled, but the checks see only the
 * lines that kept the right shape.
 */
#include "tools/lint/sidecars.h"

#include "bank/question_id.h"
#include "bank/utf8.h"
#include "tools/lint/duplicates.h"
#include "tools/lint/line_checks.h"

#include <algorithm>
#include <unordered_set>

namespace quizdor::lint {
using namespace quizdor::text;

namespace {

struct RawLine {
    int number = 0;
    std::string text;
};

// The lines that carry content: CR and a BOM dropped, blank and '#' lines skipped. A line
// that is not UTF-8 is reported and skipped.
std::vector<RawLine> ContentLines(const std::string& displayPath, std::string_view bytes,
                                  std::vector<Fault>& faults) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    std::vector<RawLine> out;
    int number = 0;
    std::size_t start = 0;
    // The bound is <= so that a start equal to the size still yields one last, empty line, which
    // is skipped below. The last line sets start to size + 1, which ends the loop on the
    // `continue` paths too: "a\nb" has size 3 and gives lines at 0 and 2, then start is 4.
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        std::string text(bytes.substr(start, end - start));
        start = end + 1;
        // Counted before anything is skipped, so the numbers in faults match the lines of the file
        // itself.
        ++number;
        // Must come before the test for empty: a blank line in a CRLF file would otherwise stay as
        // "\r" and reach the parsers as content.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.empty() || text.front() == '#') continue;
        std::size_t bad = 0;
        if (!DecodeUtf8(text, &bad)) {
            // The position is within this line and counted from 1, so an offset of 0 is shown as
            // byte 1.
            faults.push_back({displayPath, number, Severity::error, "encoding",
                              "not valid UTF-8 (byte " + std::to_string(bad + 1) + ")"});
            continue;
        }
        out.push_back({number, std::move(text)});
        if (end == bytes.size()) break;
    }
    return out;
}

// One such letter is enough. Only the comma-below ș and ț are listed, so a text whose only special
// letters are the cedilla forms ş and ţ does not count.
bool HasRomanianLetter(std::string_view text) {
    for (char32_t cp : DecodeUtf8(text).value_or(U"")) {
        switch (cp) {
            case U'ă':
            case U'â':
            case U'î':
            case U'ș':
            case U'ț':
            case U'Ă':
            case U'Â':
            case U'Î':
            case U'Ș':
            case U'Ț':
                return true;
            default:
                break;
        }
    }
    return false;
}

// A set, so that NewWords counts a repeated word once.
std::unordered_set<std::string> WordSet(std::string_view text) {
    const std::vector<std::string> words = ContentWords(text);
    return {words.begin(), words.end()};
}

// The words an explanation brings beyond the question, its right answer and the phrase
// that announces an answer.
int NewWords(const std::string& explanation, const std::string& question,
             const std::string& answer) {
    // Built on the first call and through the same ContentWords as the texts, so that both sides
    // of the comparison hold words in the same form.
    static const std::unordered_set<std::string> filler =
        WordSet("răspunsul răspuns corect corectă varianta variantă este sunt fost");
    // The space keeps the last word of the question from running into the first word of the
    // answer.
    const auto known = WordSet(question + " " + answer);
    int count = 0;
    for (const std::string& w : WordSet(explanation))
        if (!known.contains(w) && !filler.contains(w)) ++count;
    return count;
}

}  // namespace

std::vector<Explanation> ParseExplanations(const std::string& displayPath, std::string_view bytes,
                                           std::vector<Fault>& faults) {
    std::vector<Explanation> out;
    for (RawLine& raw : ContentLines(displayPath, bytes, faults)) {
        // Only the first space splits; later ones belong to the sentence. Without a space,
        // substr(0, npos) is the whole line, and the test below rejects it before space + 1 is
        // used.
        const std::size_t space = raw.text.find(' ');
        const std::string id = raw.text.substr(0, space);
        if (space == std::string::npos || !IsQuestionId(id)) {
            faults.push_back({displayPath, raw.number, Severity::error, "explanation-format",
                              "expected \"<id> <explanation>\": a question id of 12 lower-case "
                              "hex digits, one space, then the sentence"});
            continue;
        }
        out.push_back({raw.number, id, raw.text.substr(space + 1)});
    }
    return out;
}

// `idsOfRecords` runs parallel to `file.records`: entry i is the id of record i, so both must have
// the same length. A record with an empty id can have no explanation and is not reported as
// lacking one.
void CheckExplanations(const CategoryFile& file, const std::vector<std::string>& idsOfRecords,
                       const std::string& displayPath, const std::vector<Explanation>& explanations,
                       const ExplanationCheck& check, std::vector<Fault>& faults) {
    // emplace keeps the first entry, so when two records share an id the explanation is compared
    // with the earlier one.
    std::unordered_map<std::string, std::size_t> recordOfId;
    for (std::size_t i = 0; i < idsOfRecords.size(); ++i)
        if (!idsOfRecords[i].empty()) recordOfId.emplace(idsOfRecords[i], i);

    std::unordered_map<std::string, int> seen;  // id -> line of its first explanation
    for (const Explanation& e : explanations) {
        const auto record = recordOfId.find(e.id);
        if (record == recordOfId.end()) {
            std::string message =
                "explanation of " + e.id + ", which is no question of " + file.category;
            if (check.categoryOfId != nullptr) {
                if (const auto other = check.categoryOfId->find(e.id);
                    other != check.categoryOfId->end())
                    message += " (it is a question of " + other->second + ")";
            }
            faults.push_back({displayPath, e.line, Severity::error, "explanation-unknown-id",
                              message + "; after editing a question, use its new id"});
            continue;
        }
        // The id is entered before the text is checked, so a question whose explanation has faults
        // is not reported as missing one as well.
        if (const auto [first, fresh] = seen.emplace(e.id, e.line); !fresh) {
            faults.push_back({displayPath, e.line, Severity::error, "explanation-duplicate",
                              "a second explanation of " + e.id + " (the first is on line " +
                                  std::to_string(first->second) + ")"});
            continue;
        }
        CheckLineText(displayPath, e.line, e.text, kMaxExplanationLength, "explanation",
                      check.reviewed, faults);
        const Record& r = file.records[record->second];
        // With no right answer marked (an index below 0) only the words of the question count as
        // known.
        const std::string answer = r.correctIndex >= 0 ? r.answers[r.correctIndex] : "";
        // One new word still counts as restating; two are enough to pass.
        if (NewWords(e.text, r.question, answer) < 2)
            faults.push_back({displayPath, e.line, Severity::error, "explanation-restates",
                              "the explanation only restates the question and its answer; say "
                              "why the answer is right"});
        // The length is in code points, not bytes, so "ă" counts as one. A sentence of 39 is left
        // alone, since a short one can do without these letters.
        if (DecodeUtf8(e.text).value_or(U"").size() >= 40 && !HasRomanianLetter(e.text))
            faults.push_back({displayPath, e.line, Severity::error, "explanation-diacritics",
                              "a sentence of this length with no ă, â, î, ș or ț: write the "
                              "Romanian diacritics"});
        if (check.spell) check.spell(displayPath, e.line, e.text);
    }
    // The fault points at the question in the category file, not at the explanation file. A line
    // that ParseExplanations left out is not in `explanations`, so its question turns up here too.
    for (std::size_t i = 0; i < file.records.size(); ++i) {
        if (idsOfRecords[i].empty() || seen.contains(idsOfRecords[i])) continue;
        faults.push_back({file.displayPath, file.records[i].firstLine,
                          check.required ? Severity::error : Severity::warning,
                          "explanation-missing",
                          "question " + idsOfRecords[i] + " has no explanation in " + displayPath});
    }
}

std::vector<Correction> ParseCorrections(const std::string& displayPath, std::string_view bytes,
                                         std::vector<Fault>& faults) {
    std::vector<Correction> out;
    for (RawLine& raw : ContentLines(displayPath, bytes, faults)) {
        const std::size_t space = raw.text.find(' ');
        const std::string from = raw.text.substr(0, space);
        // Without a space `to` is empty and fails the test below. Anything after a second space
        // stays in `to`, so a third field on the line fails it as well.
        const std::string to = space == std::string::npos ? "" : raw.text.substr(space + 1);
        if (!IsQuestionId(from) || (to != "retired" && !IsQuestionId(to)) || from == to) {
            faults.push_back({displayPath, raw.number, Severity::error, "correction-format",
                              "expected \"<old id> <new id>\" or \"<old id> retired\", two "
                              "different ids of 12 lower-case hex digits"});
            continue;
        }
        // From here on an empty `to` stands for "retired"; CheckCorrections relies on it to skip
        // the target test.
        out.push_back({raw.number, from, to == "retired" ? "" : to});
    }
    return out;
}

void CheckCorrections(const std::string& displayPath, const std::vector<Correction>& corrections,
                      const std::set<std::string>& bankIds,
                      const std::set<std::string>& correctedIds, std::vector<Fault>& faults) {
    for (const Correction& c : corrections) {
        if (bankIds.contains(c.from))
            faults.push_back({displayPath, c.line, Severity::error, "correction-stale",
                              c.from + " is still a question of the bank; a corrected or "
                                       "retired question must be gone from its file"});
        // With A to B and B to C, B is gone from the bank but is in `correctedIds`, so A passes;
        // C, if corrected no further, must be in `bankIds`.
        if (!c.to.empty() && !bankIds.contains(c.to) && !correctedIds.contains(c.to))
            faults.push_back({displayPath, c.line, Severity::error, "correction-dangling",
                              c.from + " is corrected into " + c.to +
                                  ", which is neither a question of the bank nor corrected "
                                  "further"});
    }
}

}  // namespace quizdor::lint
