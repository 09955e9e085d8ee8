#include "tools/lint/category_file.h"

#include "bank/utf8.h"

#include <algorithm>

namespace quizdor::lint {
using namespace quizdor::text;
namespace {

// Shows a short line the way it is written, with control characters escaped.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void Add(std::vector<Fault>& faults, const CategoryFile& file, int line, std::string kind,
         std::string message) {
    faults.push_back(
        {file.displayPath, line, Severity::error, std::move(kind), std::move(message)});
}

// The first line that holds exactly a correct-answer letter but sits elsewhere in its record:
// after a missing or extra line, this is usually where the records fall out of step.
int FirstMisplacedAnswerLine(const std::vector<Line>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& t = lines[i].text;
        if (i % kLinesPerRecord != kLinesPerRecord - 1 && t.size() == 1 && t[0] >= 'A' &&
            t[0] <= 'D')
            return static_cast<int>(i) + 1;
    }
    return 0;
}

}  // namespace

CategoryFile ParseCategoryFile(std::string category, std::string displayPath,
                               std::string_view bytes, std::vector<Fault>& faults) {
    CategoryFile file{std::move(category), std::move(displayPath), {}, {}};
    if (bytes.empty()) {
        Add(faults, file, 0, "layout", "file is empty");
        return file;
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        Add(faults, file, 1, "bom", "file starts with a byte order mark (BOM)");
        bytes.remove_prefix(3);
    }

    std::size_t start = 0;
    while (true) {
        const std::size_t end = bytes.find('\n', start);
        const std::string_view piece = bytes.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        Line line;
        line.text.assign(piece);
        file.lines.push_back(std::move(line));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // The loader cuts at every LF, so a final LF makes one more, empty line; report it once
    // and go on as if it were absent, so that it does not also show up as a broken record.
    if (file.lines.size() > 1 && file.lines.back().text.empty()) {
        file.lines.pop_back();
        Add(faults, file, static_cast<int>(file.lines.size()), "final-lf",
            "file ends with a line feed (the last line must not be terminated)");
    }

    for (std::size_t i = 0; i < file.lines.size(); ++i) {
        Line& line = file.lines[i];
        const int number = static_cast<int>(i) + 1;
        if (line.text.find('\r') != std::string::npos) {
            Add(faults, file, number, "cr", "carriage return (CR) in line; use LF line ends only");
            std::erase(line.text, '\r');
        }
        std::size_t bad = 0;
        if (!DecodeUtf8(line.text, &bad)) {
            line.validUtf8 = false;
            Add(faults, file, number, "utf8",
                "invalid UTF-8 at byte " + std::to_string(bad + 1) + " of the line");
        }
    }

    const std::size_t count = file.lines.size();
    if (count % kLinesPerRecord != 0) {
        std::string message = std::to_string(count) +
                              " lines, not a multiple of six (the last record has " +
                              std::to_string(count % kLinesPerRecord) + " lines)";
        if (const int misplaced = FirstMisplacedAnswerLine(file.lines); misplaced > 0)
            message += "; line " + std::to_string(misplaced) +
                       " looks like a correct-answer line out of place";
        Add(faults, file, static_cast<int>(count), "layout", std::move(message));
    }

    for (std::size_t p = 0; p + kLinesPerRecord <= count; p += kLinesPerRecord) {
        Record record;
        record.firstLine = static_cast<int>(p) + 1;
        record.question = file.lines[p].text;
        for (int k = 0; k < 4; ++k) record.answers[k] = file.lines[p + 1 + k].text;
        record.correct = file.lines[p + 5].text;
        record.usable = std::all_of(file.lines.begin() + static_cast<std::ptrdiff_t>(p),
                                    file.lines.begin() + static_cast<std::ptrdiff_t>(p + 6),
                                    [](const Line& l) { return l.validUtf8; });
        const std::string& c = record.correct;
        if (c.size() == 1 && c[0] >= 'A' && c[0] <= 'D') {
            record.correctIndex = c[0] - 'A';
        } else {
            Add(faults, file, record.firstLine + 5, "answer-letter",
                "correct-answer line is " + Quoted(c) + "; it must be exactly one of A, B, C, D");
        }
        file.records.push_back(std::move(record));
    }
    return file;
}

}  // namespace quizdor::lint
