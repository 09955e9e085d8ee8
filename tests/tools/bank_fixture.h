// A complete, clean bank of seventeen small category files in a temporary folder, which a
// test spoils in one place to show that the linter reports exactly that fault.
#pragma once

#include "tools/lint/linter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace quizdor::lint::testing {

class BankFixture {
  public:
    // Every category gets `questionsPerCategory` questions of made-up words (so that no two
    // are alike) with the correct letters cycling A, B, C, D.
    explicit BankFixture(int questionsPerCategory = 4);
    ~BankFixture();
    BankFixture(const BankFixture&) = delete;
    BankFixture& operator=(const BankFixture&) = delete;

    // The lines of a category file; written joined by LF, without a final LF.
    std::vector<std::string>& Lines(const std::string& category) { return lines_[category]; }
    // Writes these bytes instead of the lines (for BOM, CR, final LF and broken UTF-8).
    void SetRaw(const std::string& category, std::string bytes) { raw_[category] = bytes; }
    void RemoveCategory(const std::string& category) { removed_.push_back(category); }
    void AddFile(const std::string& name, const std::string& bytes) { extra_[name] = bytes; }
    void Allow(const std::string& word) { allowlist_.push_back(word); }
    // A file beside the question folder: `<root>/<folder>/<category>.txt`
    // (folder "explanations" or "corrections").
    void SetSidecar(const std::string& folder, const std::string& category, std::string bytes) {
        sidecars_[{folder, category}] = std::move(bytes);
    }
    // Replaces one question (six lines) of a category.
    void SetQuestion(const std::string& category, int index, const std::string& question,
                     const std::vector<std::string>& answers, char correct);
    void SetCorrectLetters(const std::string& category, const std::string& letters);

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path Path(const std::string& category) const {
        return folder_ / (category + ".txt");
    }
    // Writes the bank and the allowlist and lints them.
    Options LintOptions(bool spelling = false);
    Report Run(bool spelling = false);
    void Write();

  private:
    std::filesystem::path root_;
    std::filesystem::path folder_;
    int perCategory_;
    std::map<std::string, std::vector<std::string>> lines_;
    std::map<std::string, std::string> raw_;
    std::map<std::string, std::string> extra_;
    std::vector<std::string> removed_;
    std::vector<std::string> allowlist_;
    std::map<std::pair<std::string, std::string>, std::string> sidecars_;
};

// (kind, file name without folder, line) of each fault: what the tests compare.
using Found = std::tuple<std::string, std::string, int>;
std::vector<Found> FoundIn(const Report& report);
std::vector<Found> FoundIn(const Report& report, const std::string& kind);
// The faults as printed, for failure messages.
std::string Printed(const Report& report);

}  // namespace quizdor::lint::testing
