#include "tests/tools/bank_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quizdor::lint::testing {
namespace {

// Made-up words, unique per number, of letters every dictionary rejects as a whole:
// the fixture lists them in its allowlist, so spelling tests see only what they add.
std::string MadeUpWord(int n) {
    static const char* syllables[] = {"ba", "ce", "di", "fo", "gu", "la", "me",
                                      "ni", "po", "ru", "sa", "te", "vi", "zo"};
    return std::string(syllables[n % 14]) + syllables[(n / 14) % 14] + syllables[(n / 196) % 14] +
           "x";
}

std::string Capitalised(std::string word) {
    word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word;
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

}  // namespace

BankFixture::BankFixture(int questionsPerCategory) : perCategory_(questionsPerCategory) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quizdor-lint-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    folder_ = root_ / "questions";
    std::filesystem::create_directory(folder_);
    int next = 0;
    const auto word = [&] {
        std::string w = MadeUpWord(next++);
        allowlist_.push_back(w);
        return w;
    };
    for (const char* name : kCategoryNames) {
        std::vector<std::string>& file = lines_[name];
        for (int q = 0; q < questionsPerCategory; ++q) {
            file.push_back(Capitalised(word()) + " " + word() + " " + word() + "?");
            for (int a = 0; a < 4; ++a) file.push_back(Capitalised(word()));
            file.push_back(std::string(1, static_cast<char>('A' + q % 4)));
        }
    }
}

BankFixture::~BankFixture() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void BankFixture::SetQuestion(const std::string& category, int index, const std::string& question,
                              const std::vector<std::string>& answers, char correct) {
    std::vector<std::string>& file = lines_[category];
    const std::size_t p = static_cast<std::size_t>(index) * 6;
    file[p] = question;
    for (std::size_t k = 0; k < 4; ++k) file[p + 1 + k] = answers.at(k);
    file[p + 5] = std::string(1, correct);
}

void BankFixture::SetCorrectLetters(const std::string& category, const std::string& letters) {
    std::vector<std::string>& file = lines_[category];
    for (std::size_t q = 0; q < letters.size(); ++q)
        file.at(q * 6 + 5) = std::string(1, letters[q]);
}

void BankFixture::Write() {
    for (const auto& [name, lines] : lines_) {
        std::string bytes;
        for (std::size_t i = 0; i < lines.size(); ++i) bytes += (i ? "\n" : "") + lines[i];
        if (const auto it = raw_.find(name); it != raw_.end()) bytes = it->second;
        WriteBytes(Path(name), bytes);
    }
    for (const std::string& name : removed_) std::filesystem::remove(Path(name));
    for (const auto& [name, bytes] : extra_) WriteBytes(folder_ / name, bytes);
    for (const auto& [where, bytes] : sidecars_) {
        std::filesystem::create_directories(root_ / where.first);
        WriteBytes(root_ / where.first / (where.second + ".txt"), bytes);
    }
    std::string list = "# fixture words\n";
    for (const std::string& w : allowlist_) list += w + "\n";
    WriteBytes(root_ / "allowlist.txt", list);
}

Options BankFixture::LintOptions(bool spelling) {
    Write();
    Options options;
    options.folder = folder_;
    options.spelling = spelling;
    options.minQuestions = perCategory_;
    options.allowlist = root_ / "allowlist.txt";
    return options;
}

Report BankFixture::Run(bool spelling) {
    return LintBank(LintOptions(spelling));
}

std::vector<Found> FoundIn(const Report& report) {
    std::vector<Found> out;
    for (const Fault& f : report.faults)
        out.emplace_back(f.kind, std::filesystem::path(f.file).filename().string(), f.line);
    return out;
}

std::vector<Found> FoundIn(const Report& report, const std::string& kind) {
    std::vector<Found> out;
    for (const Found& f : FoundIn(report))
        if (std::get<0>(f) == kind) out.push_back(f);
    return out;
}

std::string Printed(const Report& report) {
    std::ostringstream out;
    for (const Fault& f : report.faults) out << f << '\n';
    return out.str();
}

}  // namespace quizdor::lint::testing
