#pragma once
// Checks on everything a client sends, before anything is looked up or stored.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quizdor::server {

namespace limits {
constexpr std::size_t kBodyBytes = 64 * 1024;
constexpr std::size_t kQuestionsPerGame = 20;
constexpr std::size_t kPlayerName = 64;
constexpr std::size_t kCategory = 64;
constexpr std::size_t kLanguage = 32;
constexpr std::size_t kQuestionText = 600;
constexpr std::size_t kAnswerText = 300;
constexpr std::size_t kCorrectAnswer = 32;
}  // namespace limits

// [A-Za-z0-9_-]{1,64}: safe as a path component and as a store key.
bool IsValidGameId(std::string_view id);
// [A-Za-z0-9_.:-]{1,128}: what device identifiers look like on the platforms we run on.
bool IsValidPlayerId(std::string_view id);
bool IsValidUtf8(std::string_view text);
// The byte offset of the first control character (C0, DEL or, in UTF-8, C1) in
// `text`, npos when there is none. Both stores must keep a text alike, and
// PostgreSQL cuts at a NUL where SQLite does not, so no stored text holds one.
// The bidirectional embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069)
// and the line and paragraph separators (U+2028, U+2029) count as control characters
// too: with them a name could turn the lobby's text around or break its lines.
std::size_t FindControlCharacter(std::string_view text, bool allowLineBreaks = false);
// Throws ApiError (400) naming `what` when `text` holds a control character.
void RequirePlainText(std::string_view text, const std::string& what, bool allowLineBreaks = false);

// Field readers for a JSON object payload; each throws ApiError (400) naming the
// field when it is missing, of the wrong type, empty where text is required, or
// longer than `maxBytes`, or holding a control character (unless `checkCharacters` is
// off, for JSON text whose values are checked once parsed).
std::string RequireText(const nlohmann::json& object, const char* field, std::size_t maxBytes,
                        bool allowEmpty = false, bool checkCharacters = true);
std::int32_t RequireInt32(const nlohmann::json& object, const char* field);

struct CreateGameRequest {
    std::string playerId;
    std::string playerName;
    std::string categoryName;
    std::string language;
    nlohmann::json questions;  // array of 1 to 20 objects with the seven text fields
};

struct SendAnswerRequest {
    std::string playerId;
    std::string answerLetter;  // "A" to "D", or "-1" for a time-out
    std::int32_t emote = 0;
    std::string gameId;
    // Optional: the number of the question answered, so that a late or replayed call
    // cannot land on a later question.
    std::optional<std::int64_t> question;
};

struct JoinGameRequest {
    std::string playerId;
    std::string playerName;
    std::string gameId;
};

CreateGameRequest ParseCreateGame(const nlohmann::json& data);
JoinGameRequest ParseJoinGame(const nlohmann::json& data);
SendAnswerRequest ParseSendAnswer(const nlohmann::json& data);
// The question set travels as JSON text; this parses and checks its shape (1 to 20
// objects with the seven text fields).
nlohmann::json ParseQuestionSet(const std::string& text);

// The full check of a set the players choose themselves (a server without a bank),
// for a game of `category`: exactly `count` questions, four answers that differ
// from each other and are not empty when compared without case, diacritics or
// punctuation, a correct answer that is one letter A-D, and the game's category on
// each ("Toate": one of the round's fifteen). Throws ApiError 400 naming the question
// and field. Returns the set with each question's stable "id" added.
nlohmann::json CheckOwnQuestionSet(const nlohmann::json& set, const std::string& category,
                                   std::size_t count);

}  // namespace quizdor::server
