#include "tools/lint/linter.h"

#include "bank/categories.h"
#include "bank/question_id.h"
#include "bank/utf8.h"
#include "tools/lint/category_file.h"
#include "tools/lint/line_checks.h"
#include "tools/lint/sidecars.h"
#include "tools/lint/spelling.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>

namespace quizdor::lint {
using namespace quizdor::text;

const std::array<const char*, 17> kCategoryNames = CategoryNames();

namespace {

constexpr const char* kRoles[kLinesPerRecord] = {"question", "answer A", "answer B",
                                                 "answer C", "answer D", "correct answer"};

std::optional<std::string> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Case, diacritics and decomposition folded away: how a misnamed file ("Stiinta.txt",
// a decomposed "Artă.txt") is matched to the category it was meant for.
std::string FoldName(const std::string& name) {
    std::u32string out;
    for (char32_t cp : DecodeUtf8(name).value_or(U""))
        if (!IsCombiningMark(cp)) out.push_back(StripDiacritic(ToLower(cp)));
    return EncodeUtf8(out);
}

std::string TrimSpaces(const std::string& text) {
    std::u32string cps = DecodeUtf8(text).value_or(U"");
    const auto space = [](char32_t cp) { return cp == U' ' || cp == U'\t' || IsUnusualSpace(cp); };
    while (!cps.empty() && space(cps.back())) cps.pop_back();
    std::size_t first = 0;
    while (first < cps.size() && space(cps[first])) ++first;
    return EncodeUtf8(std::u32string_view(cps).substr(first));
}

void CheckIdenticalAnswers(const CategoryFile& file, const Record& record,
                           std::vector<Fault>& faults) {
    std::array<std::u32string, 4> lower;
    std::array<std::u32string, 4> folded;
    for (int k = 0; k < 4; ++k) {
        lower[k] = ToLower(DecodeUtf8(TrimSpaces(record.answers[k])).value_or(U""));
        folded[k] = lower[k];
        for (char32_t& cp : folded[k]) cp = StripDiacritic(cp);
    }
    for (int j = 1; j < 4; ++j) {
        for (int i = 0; i < j; ++i) {
            if (lower[j].empty()) continue;
            const std::string pair = std::string("answers ") + static_cast<char>('A' + i) +
                                     " and " + static_cast<char>('A' + j);
            if (lower[i] == lower[j]) {
                faults.push_back({file.displayPath, record.firstLine + 1 + j, Severity::error,
                                  "identical-answers", pair + " are identical"});
                break;
            }
            // A warning only: questions on spelling offer forms that differ in a diacritic.
            if (folded[i] == folded[j]) {
                faults.push_back({file.displayPath, record.firstLine + 1 + j, Severity::warning,
                                  "identical-answers", pair + " differ only in diacritics"});
                break;
            }
        }
    }
}

void CheckLetterBalance(const CategoryFile& file, const CategoryStats& stats,
                        std::vector<Fault>& faults) {
    const int n = stats.questions;
    if (n == 0) return;
    for (int k = 0; k < 4; ++k) {
        const int count = stats.correctLetters[k];
        // Integer bounds: 20 % ≤ count / n ≤ 30 %.
        if (count * 100 >= 20 * n && count * 100 <= 30 * n) continue;
        char share[32];
        std::snprintf(share, sizeof share, "%.1f %%", 100.0 * count / n);
        faults.push_back({file.displayPath, 0, Severity::error, "letter-balance",
                          std::string("letter ") + static_cast<char>('A' + k) +
                              " is the correct answer of " + std::to_string(count) + " of " +
                              std::to_string(n) + " questions (" + share +
                              "); each letter must be correct for 20 % to 30 %"});
    }
}

}  // namespace

int Report::errors() const {
    return static_cast<int>(std::count_if(faults.begin(), faults.end(), [](const Fault& f) {
        return f.severity == Severity::error;
    }));
}

int Report::warnings() const {
    return static_cast<int>(faults.size()) - errors();
}

Report LintBank(const Options& options) {
    if (!std::filesystem::is_directory(options.folder))
        throw UsageError("not a folder: " + options.folder.string());

    Report report;
    std::vector<Fault>& faults = report.faults;
    Allowlist allowlist;
    try {
        if (!options.allowlist.empty()) allowlist = Allowlist::Load(options.allowlist, faults);
    } catch (const std::runtime_error& e) {
        throw UsageError(e.what());
    }
    std::unique_ptr<SpellChecker> speller;
    if (options.spelling) {
        try {
            speller = std::make_unique<SpellChecker>(options.dictionary, allowlist);
        } catch (const std::runtime_error& e) {
            throw UsageError(e.what());
        }
    }
    const ReviewedWord reviewed = [&allowlist](const std::string& word) {
        return allowlist.Accepts(word);
    };

    std::set<std::string> expected;
    std::unordered_map<std::string, std::string> foldedCategories;
    for (const char* name : kCategoryNames) {
        expected.insert(std::string(name) + ".txt");
        foldedCategories.emplace(FoldName(std::string(name) + ".txt"), name);
    }
    std::vector<std::string> others;
    for (const auto& entry : std::filesystem::directory_iterator(options.folder)) {
        const std::string name = entry.path().filename().string();
        if (!expected.contains(name)) others.push_back(name);
    }
    std::sort(others.begin(), others.end());

    const SpellLine spell = [&](const std::string& display, int number, const std::string& text) {
        if (!speller) return;
        if (speller->MisusedIn(text))
            faults.push_back({display, number, Severity::error, "spelling",
                              "\"in\" where \"în\" is meant (\"in\" stands only in \"de in\", "
                              "the flax, and in foreign text)"});
        for (const std::string& word : speller->UnknownWords(text)) {
            ++report.unknownWords[word];
            faults.push_back(
                {display, number, Severity::error, "spelling",
                 "unknown word \"" + word + "\" (not in the dictionary or the allowlist)"});
        }
    };

    std::vector<QuestionRef> questions;
    std::unordered_map<std::string, std::string> idLines;  // question id -> file:line
    std::unordered_map<std::string, std::string> categoryOfId;
    std::vector<std::pair<CategoryFile, std::vector<std::string>>> parsed;  // with record ids
    std::unordered_map<std::string, int> fileOrder;
    for (const char* name : kCategoryNames) {
        const std::filesystem::path path = options.folder / (std::string(name) + ".txt");
        const std::string display = path.string();
        fileOrder.emplace(display, static_cast<int>(fileOrder.size()));
        CategoryStats stats;
        stats.name = name;
        const std::optional<std::string> bytes =
            std::filesystem::is_regular_file(path) ? ReadFile(path) : std::nullopt;
        if (!bytes) {
            faults.push_back({display, 0, Severity::error, "missing-file",
                              "category file is missing (expected exactly this name)"});
            report.categories.push_back(stats);
            continue;
        }
        stats.present = true;
        const CategoryFile file = ParseCategoryFile(name, display, *bytes, faults);

        for (std::size_t i = 0; i < file.lines.size(); ++i) {
            const Line& line = file.lines[i];
            const std::size_t role = i % kLinesPerRecord;
            if (!line.validUtf8 || role == kLinesPerRecord - 1) continue;
            const int number = static_cast<int>(i) + 1;
            CheckLineText(display, number, line.text,
                          role == 0 ? kMaxQuestionLength : kMaxAnswerLength, kRoles[role], reviewed,
                          faults);
            spell(display, number, line.text);
        }

        std::vector<std::string> recordIds;
        for (const Record& record : file.records) {
            ++stats.questions;
            recordIds.emplace_back();
            if (record.usable) {
                const std::string id = QuestionId(
                    name, record.question,
                    {record.answers[0], record.answers[1], record.answers[2], record.answers[3]});
                recordIds.back() = id;
                categoryOfId.emplace(id, name);
                const auto [seen, fresh] =
                    idLines.emplace(id, display + ":" + std::to_string(record.firstLine));
                if (!fresh)
                    faults.push_back({display, record.firstLine, Severity::error, "duplicate-id",
                                      "question id " + id + " is also the id of the question at " +
                                          seen->second});
            }
            if (record.correctIndex >= 0) ++stats.correctLetters[record.correctIndex];
            if (!record.usable) continue;
            CheckIdenticalAnswers(file, record, faults);
            questions.push_back(
                {display, record.firstLine, record.question,
                 record.correctIndex >= 0 ? record.answers[record.correctIndex] : std::string()});
        }
        if (stats.questions < options.minQuestions)
            faults.push_back({display, 0, Severity::error, "too-few",
                              std::to_string(stats.questions) + " questions; at least " +
                                  std::to_string(options.minQuestions) + " are required"});
        CheckLetterBalance(file, stats, faults);
        report.categories.push_back(stats);
        parsed.emplace_back(file, std::move(recordIds));
    }

    const auto beside = [&](const std::filesystem::path& given, const char* name) {
        if (!given.empty()) return given;
        std::filesystem::path questionsFolder = options.folder;
        if (!questionsFolder.has_filename()) questionsFolder = questionsFolder.parent_path();
        return questionsFolder.parent_path() / name;
    };
    const std::filesystem::path explanations = beside(options.explanations, "explanations");
    if (!options.explanations.empty() && !std::filesystem::is_directory(explanations))
        throw UsageError("not a folder: " + explanations.string());
    if (std::filesystem::is_directory(explanations) || options.requireExplanations) {
        ExplanationCheck check{options.requireExplanations, reviewed, spell, &categoryOfId};
        for (const auto& [file, ids] : parsed) {
            const std::filesystem::path path = explanations / (file.category + ".txt");
            const std::string display = path.string();
            fileOrder.emplace(display, static_cast<int>(fileOrder.size()));
            const std::optional<std::string> bytes =
                std::filesystem::is_regular_file(path) ? ReadFile(path) : std::nullopt;
            if (!bytes && !options.requireExplanations) continue;
            std::vector<Explanation> lines;
            if (bytes) lines = ParseExplanations(display, *bytes, faults);
            CheckExplanations(file, ids, display, lines, check, faults);
        }
    }

    const std::filesystem::path corrections = beside(options.corrections, "corrections");
    if (!options.corrections.empty() && !std::filesystem::is_directory(corrections))
        throw UsageError("not a folder: " + corrections.string());
    if (std::filesystem::is_directory(corrections)) {
        std::set<std::string> bankIds;
        for (const auto& [id, category] : categoryOfId) bankIds.insert(id);
        std::vector<std::pair<std::string, std::vector<Correction>>> tables;
        std::set<std::string> correctedIds;
        std::unordered_map<std::string, std::string> firstCorrection;  // old id -> file:line
        for (const char* name : kCategoryNames) {
            const std::filesystem::path path = corrections / (std::string(name) + ".txt");
            if (!std::filesystem::is_regular_file(path)) continue;
            const std::string display = path.string();
            fileOrder.emplace(display, static_cast<int>(fileOrder.size()));
            const std::optional<std::string> bytes = ReadFile(path);
            if (!bytes) continue;
            std::vector<Correction> table = ParseCorrections(display, *bytes, faults);
            for (const Correction& c : table) {
                const auto [first, fresh] =
                    firstCorrection.emplace(c.from, display + ":" + std::to_string(c.line));
                if (!fresh)
                    faults.push_back({display, c.line, Severity::error, "correction-duplicate",
                                      c.from + " is already corrected at " + first->second});
                correctedIds.insert(c.from);
            }
            tables.emplace_back(display, std::move(table));
        }
        for (const auto& [display, table] : tables)
            CheckCorrections(display, table, bankIds, correctedIds, faults);
    }

    for (const std::string& name : others) {
        const std::string display = (options.folder / name).string();
        std::string message = "unexpected file in the question folder";
        if (const auto it = foldedCategories.find(FoldName(name)); it != foldedCategories.end())
            message += "; named almost like \"" + std::string(it->second) +
                       ".txt\" (check the diacritics: comma-below ș ț, precomposed letters)";
        else if (name.ends_with(".txt"))
            message += "; not a category name, so the game never reads it";
        faults.push_back({display, 0, Severity::warning, "unexpected-file", message});
    }

    FindDuplicates(questions, options.nearDuplicates, faults);

    // Allowlist problems first, then the category files in the game's order, then the rest.
    const auto order = [&](const Fault& f) {
        const auto it = fileOrder.find(f.file);
        if (f.file == options.allowlist.string()) return -1;
        return it == fileOrder.end() ? static_cast<int>(fileOrder.size()) : it->second;
    };
    std::stable_sort(faults.begin(), faults.end(), [&](const Fault& a, const Fault& b) {
        const int oa = order(a);
        const int ob = order(b);
        return oa != ob ? oa < ob : a.line < b.line;
    });
    return report;
}

void PrintReport(const Report& report, std::ostream& out) {
    for (const Fault& fault : report.faults) out << fault << '\n';
    int total = 0;
    for (const CategoryStats& c : report.categories) {
        out << "summary: " << c.name << ": ";
        if (!c.present) {
            out << "missing\n";
            continue;
        }
        total += c.questions;
        out << c.questions << " questions";
        if (c.questions > 0) {
            char shares[96];
            const auto pct = [&](int k) { return 100.0 * c.correctLetters[k] / c.questions; };
            std::snprintf(shares, sizeof shares,
                          "; correct A %.1f %%, B %.1f %%, C %.1f %%, D %.1f %%", pct(0), pct(1),
                          pct(2), pct(3));
            out << shares;
        }
        out << '\n';
    }
    out << "total: " << total << " questions, " << report.errors() << " errors, "
        << report.warnings() << " warnings\n";
}

void PrintUnknownWords(const Report& report, std::ostream& out) {
    std::vector<std::pair<std::string, int>> words(report.unknownWords.begin(),
                                                   report.unknownWords.end());
    std::stable_sort(words.begin(), words.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [word, count] : words) out << count << '\t' << word << '\n';
}

std::vector<IdentifiedQuestion> IdentifyQuestions(const std::filesystem::path& folder) {
    if (!std::filesystem::is_directory(folder))
        throw UsageError("not a folder: " + folder.string());
    std::vector<IdentifiedQuestion> out;
    for (const char* name : kCategoryNames) {
        const std::filesystem::path path = folder / (std::string(name) + ".txt");
        const std::optional<std::string> bytes =
            std::filesystem::is_regular_file(path) ? ReadFile(path) : std::nullopt;
        if (!bytes) continue;
        std::vector<Fault> ignored;
        const CategoryFile file = ParseCategoryFile(name, path.string(), *bytes, ignored);
        int index = 0;
        for (const Record& record : file.records) {
            if (record.usable)
                out.push_back({QuestionId(name, record.question,
                                          {record.answers[0], record.answers[1], record.answers[2],
                                           record.answers[3]}),
                               name, index, record.firstLine, record.question});
            ++index;
        }
    }
    return out;
}

void PrintQuestionIds(const std::vector<IdentifiedQuestion>& questions, std::ostream& out) {
    for (const IdentifiedQuestion& q : questions)
        out << q.id << '\t' << q.category << '\t' << q.index << '\t' << q.question << '\n';
}

}  // namespace quizdor::lint
