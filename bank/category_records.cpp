#include "bank/category_records.h"

#include "bank/question_id.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quizdor::bank {

std::vector<BankQuestion> ReadCategory(const std::string& category, std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::vector<BankQuestion> out;
    for (std::size_t at = 0; at < lines.size(); at += 6) {
        const int index = static_cast<int>(at / 6);
        const std::string where = category + ": question " + std::to_string(index + 1) + ": ";
        if (at + 6 > lines.size()) throw std::runtime_error(where + "fewer than six lines");
        BankQuestion q;
        q.category = category;
        q.index = index;
        q.question = lines[at];
        for (std::size_t k = 0; k < 4; ++k) q.answers[k] = lines[at + 1 + k];
        const std::string& letter = lines[at + 5];
        if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'D')
            throw std::runtime_error(where + "the right answer '" + letter + "' is not A to D");
        q.correct = letter[0];
        q.id = text::QuestionId(category, q.question,
                                {q.answers[0], q.answers[1], q.answers[2], q.answers[3]});
        out.push_back(std::move(q));
    }
    return out;
}

std::string WriteCategory(const std::vector<BankQuestion>& questions) {
    std::string out;
    for (const auto& q : questions) {
        if (!out.empty()) out += '\n';
        out += q.question;
        for (const auto& a : q.answers) {
            out += '\n';
            out += a;
        }
        out += '\n';
        out += q.correct;
    }
    return out;
}

std::map<std::string, std::vector<BankQuestion>> ReadBankFolder(
    const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    if (!fs::is_directory(folder))
        throw std::runtime_error("not a folder of category files: " + folder.string());
    std::map<std::string, std::vector<BankQuestion>> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".txt") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string category = entry.path().stem().string();
        out[category] = ReadCategory(category, bytes.str());
    }
    return out;
}

}  // namespace quizdor::bank
