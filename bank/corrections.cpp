#include "bank/corrections.h"

#include "bank/question_id.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quizdor::bank {

namespace {
constexpr std::string_view kRetired = "retired";

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}
}  // namespace

void CorrectionTable::Add(const std::string& oldId, const std::optional<std::string>& newId) {
    if (!text::IsQuestionId(oldId))
        throw std::runtime_error("'" + oldId + "' is not a question id");
    if (newId && !text::IsQuestionId(*newId))
        throw std::runtime_error("'" + *newId + "' is not a question id");
    if (newId && *newId == oldId) throw std::runtime_error(oldId + " is corrected into itself");
    if (next_.contains(oldId)) throw std::runtime_error(oldId + " is corrected twice");
    // A loop would make resolve() walk forever; a chain ending in oldId is one.
    if (newId) {
        std::string at = *newId;
        for (std::size_t steps = 0; steps <= next_.size(); ++steps) {
            if (at == oldId) throw std::runtime_error(oldId + " -> " + *newId + " closes a loop");
            auto it = next_.find(at);
            if (it == next_.end() || it->second.empty()) break;
            at = it->second;
        }
    }
    next_.emplace(oldId, newId.value_or(""));
}

void CorrectionTable::Parse(std::string_view text, const std::string& source) {
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        auto end = text.find('\n');
        std::string_view line = Trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        const std::string where = source + ":" + std::to_string(lineNumber) + ": ";
        auto space = line.find(' ');
        if (space == std::string_view::npos)
            throw std::runtime_error(where + "expected '<old id> <new id>' or '<old id> retired'");
        std::string oldId(line.substr(0, space));
        std::string_view rest = Trimmed(line.substr(space + 1));
        if (rest.find(' ') != std::string_view::npos)
            throw std::runtime_error(where + "more than two words on the line");
        try {
            Add(oldId, rest == kRetired ? std::nullopt : std::optional<std::string>(rest));
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(where + e.what());
        }
    }
}

void CorrectionTable::LoadFolder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    if (!fs::is_directory(folder)) return;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".txt")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        if (!in && !in.eof()) throw std::runtime_error("cannot read " + path.string());
        Parse(bytes.str(), path.string());
    }
}

std::optional<std::string> CorrectionTable::Resolve(std::string_view id) const {
    std::string at(id);
    // add() keeps the table free of loops, so the walk ends.
    for (auto it = next_.find(at); it != next_.end(); it = next_.find(at)) {
        if (it->second.empty()) return std::nullopt;
        at = it->second;
    }
    return at;
}

std::vector<std::string> CorrectionTable::FormerIds(std::string_view id) const {
    std::vector<std::string> out;
    for (const auto& [oldId, newId] : next_) {
        if (newId.empty()) continue;
        if (auto now = Resolve(oldId); now && *now == id) out.push_back(oldId);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string CorrectionLine(const std::string& oldId, const std::optional<std::string>& newId) {
    return oldId + " " + newId.value_or(std::string(kRetired));
}

}  // namespace quizdor::bank
