#pragma once
// What the quizdor-server command runs: serving, and the moderation commands.
#include "server/game_rules.h"
#include "server/http_server.h"
#include "server/quality_routes.h"
#include "server/question_bank.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quizdor::server {

// "127.0.0.1:8731" or "[::1]:8731" into host and port; throws std::invalid_argument.
std::pair<std::string, std::uint16_t> ParseListenAddress(const std::string& text);

// An empty store address means the default SQLite file.
std::string ResolveStoreAddress(const std::string& address);

// Serves until a stop signal; prints the start line on stdout. Returns the exit code.
// With `draw` null, players choose their questions; the start-up says so once.
// `excluded`, when given, is kept to the quality loop's excluded ids while serving.
// Proposals that repeat a question of `proposalBank`'s category files are refused (none
// when empty).
int Serve(ServerOptions options, const std::string& storeAddress, const MatchTiming& timing = {},
          const QualityOptions& quality = {}, std::shared_ptr<QuestionDraw> draw = nullptr,
          std::shared_ptr<ExcludedQuestions> excluded = nullptr,
          const std::filesystem::path& proposalBank = {});

// The quality loop's commands: `questions stats`, `questions quarantine`, moderation,
// `admin token`, `corrections export`. Each returns the exit code.
int PrintQuestionStats(const std::string& storeAddress, const QualityOptions& quality,
                       std::optional<std::size_t> worst,
                       const std::optional<std::string>& category);
int PrintQuarantine(const std::string& storeAddress, const QualityOptions& quality);
int PrintReported(const std::string& storeAddress, const QualityOptions& quality);
int PrintCharts(const std::string& storeAddress, const QualityOptions& quality);
// `action` is "restore", "retire" or "correct" (with `edit` as the console sends it).
int ModerateQuestion(const std::string& storeAddress, const QualityOptions& quality,
                     const std::string& action, const std::string& id, const nlohmann::json& edit);
int PrintNewAdminToken(const std::string& storeAddress);
int ExportCorrections(const std::string& storeAddress, const QualityOptions& quality,
                      const std::string& outDir);

int ListSubmissions(const std::string& storeAddress);
// Prints the analytics counts per event and parameter, most frequent first.
int PrintAnalyticsSummary(const std::string& storeAddress);
int SetSubmissionsStatus(const std::string& storeAddress, const std::vector<std::int64_t>& ids,
                         const std::string& status);
// The same with the moderator's note, kept with each submission (`list` shows it).
int SetSubmissionsStatus(const std::string& storeAddress, const std::vector<std::int64_t>& ids,
                         const std::string& status, const std::string& reason);
// Writes <out>/<category>.txt per category, or prints one category to stdout.
int ExportSubmissions(const std::string& storeAddress, const std::string& outDir,
                      const std::optional<std::string>& category);

}  // namespace quizdor::server
