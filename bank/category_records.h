// The questions of a category file (six lines a question: text, answers A to D, the
// right letter) as plain records with their stable ids, and back to the file's text.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quizdor::bank {

struct BankQuestion {
    std::string category;
    int index = 0;  // position in the category file, from 0
    std::string question;
    std::array<std::string, 4> answers;
    char correct = 'A';  // 'A' to 'D'
    std::string id;
};

// The records of one file; a carriage return before a line feed is dropped. Throws
// std::runtime_error "<category>: question N: ..." for an incomplete record or a right
// letter other than A to D.
std::vector<BankQuestion> ReadCategory(const std::string& category, std::string_view text);

// The file's text: six lines a record joined by line feeds, none at the end (the bank's
// own layout).
std::string WriteCategory(const std::vector<BankQuestion>& questions);

// Every <Category>.txt of `folder`, by category name; throws as readCategory does, or
// std::runtime_error when the folder cannot be read.
std::map<std::string, std::vector<BankQuestion>> ReadBankFolder(
    const std::filesystem::path& folder);

}  // namespace quizdor::bank
