// The correction table: which question id became which. A corrected question is a new
// question with a new id; the table lets a report, a statistic or a quarantine filed
// under the old id follow it. One file a category, data/corrections/<Category>.txt, one
// change a line: "<old id> <new id>" or "<old id> retired". Lines starting with '#' and
// blank lines are ignored.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quizdor::bank {

class CorrectionTable {
  public:
    // Adds the lines of one file; `source` names it in messages. Throws
    // std::runtime_error "<source>:<line>: ..." for a malformed line, an id corrected
    // twice, or a change that would close a loop.
    void Parse(std::string_view text, const std::string& source);
    // Every <Category>.txt of `folder`; a missing folder adds nothing.
    void LoadFolder(const std::filesystem::path& folder);

    // Records one change (a new id, or nullopt for a retirement), with the checks of parse.
    void Add(const std::string& oldId, const std::optional<std::string>& newId);

    // What `id` is called now: itself when it was never corrected, the end of its chain
    // of corrections otherwise; nullopt when it (or a question it became) was retired.
    std::optional<std::string> Resolve(std::string_view id) const;

    // The ids that were corrected into `id`, directly or through others.
    std::vector<std::string> FormerIds(std::string_view id) const;

    // Whether `oldId` has a line of its own (corrected or retired).
    bool Has(std::string_view oldId) const { return next_.contains(std::string(oldId)); }

    bool empty() const { return next_.empty(); }
    std::size_t size() const { return next_.size(); }

  private:
    // old id -> new id; "" for a retirement.
    std::unordered_map<std::string, std::string> next_;
};

// One line of a table file, without its line feed.
std::string CorrectionLine(const std::string& oldId, const std::optional<std::string>& newId);

}  // namespace quizdor::bank
