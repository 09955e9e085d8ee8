// Reading one category file into lines and records, with the checks on its layout:
// encoding, line ends, the six-line records and the correct-answer line.
#pragma once

#include "tools/lint/fault.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quizdor::lint {

inline constexpr int kLinesPerRecord = 6;
inline constexpr std::size_t kMaxQuestionLength = 160;
inline constexpr std::size_t kMaxAnswerLength = 50;

struct Line {
    std::string text;  // without a BOM or carriage returns
    bool validUtf8 = true;
};

struct Record {
    int firstLine = 0;  // 1-based line number of the question
    std::string question;
    std::array<std::string, 4> answers;
    std::string correct;    // the correct-answer line as written
    int correctIndex = -1;  // 0..3 when the line is exactly A..D
    bool usable = true;     // every line valid UTF-8
};

struct CategoryFile {
    std::string category;
    std::string displayPath;
    std::vector<Line> lines;
    std::vector<Record> records;
};

// Splits `bytes` the way the game's loader does (at every LF) and checks the layout.
// Faults go to `faults`; the lines and complete records are returned for further checks.
CategoryFile ParseCategoryFile(std::string category, std::string displayPath,
                               std::string_view bytes, std::vector<Fault>& faults);

}  // namespace quizdor::lint
