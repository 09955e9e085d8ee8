#pragma once
// What the quizdor-server command runs: serving, and the moderation commands.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "server/game_rules.h"
#include "server/http_server.h"
#include "server/quality_routes.h"
#include "server/question_bank.h"

namespace quizdor::server {

// "127.0.0.1:8731" or "[::1]:8731" into host and port; throws std::invalid_argument.
std::pair<std::string, std::uint16_t> parseListenAddress(const std::string& text);

// An empty store address means the default SQLite file.
std::string resolveStoreAddress(const std::string& address);

// Serves until a stop signal; prints the start line on stdout. Returns the exit code.
// With `draw` null, players choose their questions; the start-up says so once.
// `excluded`, when given, is kept to the quality loop's excluded ids while serving.
// Proposals that repeat a question of `proposalBank`'s category files are refused (none
// when empty).
int serve(ServerOptions options, const std::string& storeAddress, const MatchTiming& timing = {},
          const QualityOptions& quality = {}, std::shared_ptr<QuestionDraw> draw = nullptr,
          std::shared_ptr<ExcludedQuestions> excluded = nullptr,
          const std::filesystem::path& proposalBank = {});

// The quality loop's commands: `questions stats`, `questions quarantine`, moderation,
// `admin token`, `corrections export`. Each returns the exit code.
int printQuestionStats(const std::string& storeAddress, const QualityOptions& quality,
                       std::optional<std::size_t> worst,
                       const std::optional<std::string>& category);
int printQuarantine(const std::string& storeAddress, const QualityOptions& quality);
int printReported(const std::string& storeAddress, const QualityOptions& quality);
int printCharts(const std::string& storeAddress, const QualityOptions& quality);
// `action` is "restore", "retire" or "correct" (with `edit` as the console sends it).
int moderateQuestion(const std::string& storeAddress, const QualityOptions& quality,
                     const std::string& action, const std::string& id, const nlohmann::json& edit);
int printNewAdminToken(const std::string& storeAddress);
int exportCorrections(const std::string& storeAddress, const QualityOptions& quality,
                      const std::string& outDir);

int listSubmissions(const std::string& storeAddress);
// Prints the analytics counts per event and parameter, most frequent first.
int printAnalyticsSummary(const std::string& storeAddress);
int setSubmissionsStatus(const std::string& storeAddress, const std::vector<std::int64_t>& ids,
                         const std::string& status);
// The same with the moderator's note, kept with each submission (`list` shows it).
int setSubmissionsStatus(const std::string& storeAddress, const std::vector<std::int64_t>& ids,
                         const std::string& status, const std::string& reason);
// Writes <out>/<category>.txt per category, or prints one category to stdout.
int exportSubmissions(const std::string& storeAddress, const std::string& outDir,
                      const std::optional<std::string>& category);

}  // namespace quizdor::server
