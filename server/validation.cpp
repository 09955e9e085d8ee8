#include "server/validation.h"

#include "bank/question_id.h"
#include "server/api_error.h"
#include "server/question_bank.h"

#include <utf8.h>

#include <array>

namespace quizdor::server {

namespace {
bool IsIdChar(char c, bool allowDotColon) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || (allowDotColon && (c == '.' || c == ':'));
}

bool MatchesId(std::string_view id, std::size_t maxLength, bool allowDotColon) {
    if (id.empty() || id.size() > maxLength) return false;
    for (char c : id) {
        if (!IsIdChar(c, allowDotColon)) return false;
    }
    return true;
}

const nlohmann::json& Field(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null())
        throw ApiError::InvalidArgument(std::string("missing field '") + name + "'");
    return *it;
}

constexpr std::array<std::pair<const char*, std::size_t>, 7> kQuestionFields = {{
    {"categoryName", limits::kCategory},
    {"questionText", limits::kQuestionText},
    {"answerA", limits::kAnswerText},
    {"answerB", limits::kAnswerText},
    {"answerC", limits::kAnswerText},
    {"answerD", limits::kAnswerText},
    {"correctAnswer", limits::kCorrectAnswer},
}};
}  // namespace

bool IsValidGameId(std::string_view id) {
    return MatchesId(id, 64, false);
}
bool IsValidPlayerId(std::string_view id) {
    return MatchesId(id, 128, true);
}

bool IsValidUtf8(std::string_view text) {
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
    return utf8::is_valid(text.begin(), text.end());
}

std::size_t FindControlCharacter(std::string_view text, bool allowLineBreaks) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (allowLineBreaks && (c == '\n' || c == '\r')) continue;
        if (c < 0x20 || c == 0x7F) return i;
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
        if (c == 0xC2 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return i;
        }
        // U+2028 to U+202E are E2 80 A8 to E2 80 AE; U+2066 to U+2069 are E2 81 A6 to
        // E2 81 A9.
        if (c == 0xE2 && i + 2 < text.size()) {
            auto second = static_cast<unsigned char>(text[i + 1]);
            auto third = static_cast<unsigned char>(text[i + 2]);
            if (second == 0x80 && third >= 0xA8 && third <= 0xAE) return i;
            if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return i;
        }
    }
    return std::string_view::npos;
}

void RequirePlainText(std::string_view text, const std::string& what, bool allowLineBreaks) {
    auto at = FindControlCharacter(text, allowLineBreaks);
    if (at != std::string_view::npos) {
        throw ApiError::InvalidArgument(what + " holds a control character at byte " +
                                        std::to_string(at));
    }
}

std::string RequireText(const nlohmann::json& object, const char* name, std::size_t maxBytes,
                        bool allowEmpty, bool checkCharacters) {
    const auto& value = Field(object, name);
    if (!value.is_string())
        throw ApiError::InvalidArgument(std::string("field '") + name + "' must be text");
    auto text = value.get<std::string>();
    if (text.empty() && !allowEmpty)
        throw ApiError::InvalidArgument(std::string("field '") + name + "' is empty");
    if (text.size() > maxBytes) {
        throw ApiError::InvalidArgument(std::string("field '") + name + "' is longer than " +
                                        std::to_string(maxBytes) + " bytes");
    }
    if (checkCharacters) RequirePlainText(text, std::string("field '") + name + "'");
    return text;
}

std::int32_t RequireInt32(const nlohmann::json& object, const char* name) {
    const auto& value = Field(object, name);
    // A JSON number with a fraction or outside 32 bits is refused rather than rounded.
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            auto u = value.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(INT32_MAX)) return static_cast<std::int32_t>(u);
        } else {
            auto v = value.get<std::int64_t>();
            if (v >= INT32_MIN && v <= INT32_MAX) return static_cast<std::int32_t>(v);
        }
        throw ApiError::InvalidArgument(std::string("field '") + name +
                                        "' is outside the 32-bit range");
    }
    throw ApiError::InvalidArgument(std::string("field '") + name + "' must be an integer");
}

nlohmann::json ParseQuestionSet(const std::string& text) {
    nlohmann::json set = nlohmann::json::parse(text, nullptr, false);
    if (set.is_discarded()) throw ApiError::InvalidArgument("field 'questions' is not valid JSON");
    if (!set.is_array()) throw ApiError::InvalidArgument("field 'questions' must be a JSON array");
    if (set.empty()) throw ApiError::InvalidArgument("field 'questions' holds no question");
    if (set.size() > limits::kQuestionsPerGame) {
        throw ApiError::InvalidArgument("field 'questions' holds more than " +
                                        std::to_string(limits::kQuestionsPerGame) + " questions");
    }
    nlohmann::json clean = nlohmann::json::array();
    for (std::size_t i = 0; i < set.size(); ++i) {
        const auto& q = set[i];
        if (!q.is_object())
            throw ApiError::InvalidArgument("question " + std::to_string(i) + " is not an object");
        nlohmann::json kept = nlohmann::json::object();
        for (const auto& [name, max] : kQuestionFields) {
            try {
                kept[name] = RequireText(q, name, max);
            } catch (const ApiError& e) {
                throw ApiError::InvalidArgument("question " + std::to_string(i) + ": " + e.what());
            }
        }
        clean.push_back(std::move(kept));
    }
    return clean;
}

nlohmann::json CheckOwnQuestionSet(const nlohmann::json& set, const std::string& category,
                                   std::size_t count) {
    if (set.size() != count)
        throw ApiError::InvalidArgument("field 'questions' holds " + std::to_string(set.size()) +
                                        " questions, not " + std::to_string(count));
    const bool all = category == "Toate";
    nlohmann::json out = nlohmann::json::array();
    for (std::size_t i = 0; i < set.size(); ++i) {
        const auto& q = set[i];
        const std::string where = "question " + std::to_string(i) + ": ";
        const auto own = q["categoryName"].get<std::string>();
        if (all ? !IsRoundCategory(own) : own != category)
            throw ApiError::InvalidArgument(
                where + "field 'categoryName' is '" + own + "', not " +
                (all ? std::string("one of the round's categories") : "'" + category + "'"));
        const char* keys[] = {"answerA", "answerB", "answerC", "answerD"};
        std::string folded[4];
        for (int a = 0; a < 4; ++a) {
            folded[a] = text::NormalizeText(q[keys[a]].get<std::string>());
            if (folded[a].empty())
                throw ApiError::InvalidArgument(where + "field '" + keys[a] +
                                                "' has no letter or digit");
            for (int b = 0; b < a; ++b)
                if (folded[a] == folded[b])
                    throw ApiError::InvalidArgument(where + "fields '" + keys[b] + "' and '" +
                                                    keys[a] + "' give the same answer");
        }
        const auto correct = q["correctAnswer"].get<std::string>();
        if (correct.size() != 1 || correct[0] < 'A' || correct[0] > 'D')
            throw ApiError::InvalidArgument(where + "field 'correctAnswer' must be A, B, C or D");
        auto kept = q;
        kept["id"] =
            text::QuestionId(own, q["questionText"].get<std::string>(),
                             {q["answerA"].get<std::string>(), q["answerB"].get<std::string>(),
                              q["answerC"].get<std::string>(), q["answerD"].get<std::string>()});
        out.push_back(std::move(kept));
    }
    return out;
}

JoinGameRequest ParseJoinGame(const nlohmann::json& data) {
    if (!data.is_object()) throw ApiError::InvalidArgument("joinGame takes an object");
    JoinGameRequest r;
    r.playerId = RequireText(data, "playerId", 128);
    if (!IsValidPlayerId(r.playerId))
        throw ApiError::InvalidArgument("field 'playerId' is not a valid id");
    r.playerName = RequireText(data, "playerName", limits::kPlayerName);
    r.gameId = RequireText(data, "gameId", 64);
    if (!IsValidGameId(r.gameId))
        throw ApiError::InvalidArgument("field 'gameId' is not a valid game id");
    return r;
}

CreateGameRequest ParseCreateGame(const nlohmann::json& data) {
    if (!data.is_object()) throw ApiError::InvalidArgument("createGame takes an object");
    CreateGameRequest r;
    r.playerId = RequireText(data, "playerId", 128);
    if (!IsValidPlayerId(r.playerId))
        throw ApiError::InvalidArgument("field 'playerId' is not a valid id");
    r.playerName = RequireText(data, "playerName", limits::kPlayerName);
    // The lobby sends no category before its drop-down reported one and then draws
    // from all categories: that is the "Toate" game.
    auto category = data.find("categoryName");
    if (category == data.end() || category->is_null()) {
        r.categoryName = "Toate";
    } else {
        r.categoryName = RequireText(data, "categoryName", limits::kCategory, true);
        if (r.categoryName.empty()) r.categoryName = "Toate";
    }
    r.language = RequireText(data, "language", limits::kLanguage);
    r.questions =
        ParseQuestionSet(RequireText(data, "questions", limits::kBodyBytes, false, false));
    return r;
}

SendAnswerRequest ParseSendAnswer(const nlohmann::json& data) {
    if (!data.is_object()) throw ApiError::InvalidArgument("sendAnswer takes an object");
    SendAnswerRequest r;
    r.playerId = RequireText(data, "playerId", 128);
    if (!IsValidPlayerId(r.playerId))
        throw ApiError::InvalidArgument("field 'playerId' is not a valid id");
    r.answerLetter = RequireText(data, "answerLetter", 2);
    if (r.answerLetter != "A" && r.answerLetter != "B" && r.answerLetter != "C" &&
        r.answerLetter != "D" && r.answerLetter != "-1") {
        throw ApiError::InvalidArgument("field 'answerLetter' must be A, B, C, D or -1");
    }
    r.emote = RequireInt32(data, "emote");
    r.gameId = RequireText(data, "gameId", 64);
    if (!IsValidGameId(r.gameId))
        throw ApiError::InvalidArgument("field 'gameId' is not a valid game id");
    if (auto it = data.find("question"); it != data.end() && !it->is_null()) {
        if (!it->is_number_integer() || it->get<std::int64_t>() < 0)
            throw ApiError::InvalidArgument("field 'question' must be a question number from 0");
        r.question = it->get<std::int64_t>();
    }
    return r;
}

}  // namespace quizdor::server
