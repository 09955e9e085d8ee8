#pragma once
// The tables of both stores, written once: the dialects differ only in the names of
// three types.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace quizdor::server {

struct SqlDialect {
    const char* integer;    // a 64-bit integer
    const char* boolean;    // stored flags
    const char* serialKey;  // an integer key the database counts up
};

inline constexpr SqlDialect kSqliteDialect{"INTEGER", "INTEGER",
                                           "INTEGER PRIMARY KEY AUTOINCREMENT"};
inline constexpr SqlDialect kPostgresDialect{"BIGINT", "BOOLEAN", "BIGSERIAL PRIMARY KEY"};

// Every CREATE ... IF NOT EXISTS statement, separated by semicolons.
std::string StoreSchema(const SqlDialect& dialect);

// The columns of a game row, in the order the stores read them.
inline constexpr const char* kGameColumns =
    "id, category, language, created_ms, version, ended, waiting, value";
struct GameRecord;
// The text of the value column: the node, plus the hidden part under a key of its
// own when there is one; restoreGameValue splits them again. The value is serialised
// once, member by member, and the members are kept in `game.members`.
std::string StoredGameValue(GameRecord& game);
void RestoreGameValue(GameRecord& game, const std::string& text);

// The same text in two parts, for a store that keeps a game's hidden questions in a
// row of their own: they never change once the game has them, and the node's questions
// follow from them (shownQuestions), so an answer or a question's opening rewrites only
// the small rest. `questions` is set for a new game (`withQuestions`) and for the first
// write of a game read afresh, whose members are not known from a write before (this is
// also where a game stored in an older form gets its hidden questions). The node's
// questions are kept in the rest only when they do not follow from the hidden ones.
// restoreGameValue on `rest` and then restoreGameQuestions on `questions` give back
// the game.
struct StoredGameParts {
    std::string rest;
    std::optional<std::string> questions;
};
StoredGameParts SplitStoredGame(GameRecord& game, bool withQuestions);
void RestoreGameQuestions(GameRecord& game, const std::string& text);
// The node's questions as the rules keep them: of `hiddenQuestions`, those that have
// opened by `value`'s "current", the open one without its "correctAnswer".
nlohmann::json ShownQuestions(const nlohmann::json& hiddenQuestions, const nlohmann::json& value);

// The columns of a submission a caller writes, in Submission's order (without id).
inline constexpr const char* kSubmissionColumns =
    "created_ms, status, category, question, answer_a, answer_b, answer_c, answer_d, "
    "correct_answer";

// A submission's columns with its moderator's note, as both stores list them (the
// note lives in submission_reviews, which holds a row only for reviews with a note).
inline constexpr const char* kSubmissionListQuery =
    "SELECT s.id, s.created_ms, s.status, s.category, s.question, s.answer_a, s.answer_b, "
    "s.answer_c, s.answer_d, s.correct_answer, coalesce(r.reason, '') FROM submissions s "
    "LEFT JOIN submission_reviews r ON r.id = s.id ORDER BY s.id";

// Whether a submission that was not rejected has the key $1, read through the index.
inline constexpr const char* kSubmissionKeyTaken =
    "SELECT 1 FROM submission_keys k JOIN submissions s ON s.id = k.id WHERE k.question_key = $1 "
    "AND s.status <> 'rejected' LIMIT 1";
// The submissions stored before keys were (their key rows are made when a store opens).
inline constexpr const char* kSubmissionsWithoutKey =
    "SELECT s.id, s.question FROM submissions s LEFT JOIN submission_keys k ON k.id = s.id "
    "WHERE k.id IS NULL";

// The columns of an analytics event row a caller writes (without id).
inline constexpr const char* kAnalyticsColumns =
    "received_ms, time_ms, device, name, parameter, value";
// Charges a batch to a device's day, unless that passes a bound ($5 events, $6 bytes,
// 0 for none); answers the new counts, or no row when refused.
inline constexpr const char* kAnalyticsChargeQuery =
    "INSERT INTO analytics_quota(device, day, events, bytes) VALUES($1, $2, $3, $4) "
    "ON CONFLICT(device, day) DO UPDATE SET events = analytics_quota.events + excluded.events, "
    "bytes = analytics_quota.bytes + excluded.bytes WHERE ($5 = 0 OR analytics_quota.events + "
    "excluded.events <= $5) AND ($6 = 0 OR analytics_quota.bytes + excluded.bytes <= $6) "
    "RETURNING events";
// The oldest rows, a chunk at a time, with the texts their bytes are counted from.
inline constexpr const char* kAnalyticsOldestDelete =
    "DELETE FROM analytics_events WHERE id IN (SELECT id FROM analytics_events ORDER BY id "
    "LIMIT 500) RETURNING name, parameter, value, device";
// Counts per event and parameter, most frequent first.
inline constexpr const char* kAnalyticsSummaryQuery =
    "SELECT name, parameter, COUNT(*) AS n FROM analytics_events GROUP BY name, parameter "
    "ORDER BY n DESC, name, parameter";

}  // namespace quizdor::server
