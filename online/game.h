#pragma once
// One online game as the back end reports it: an entry of the lobby's games list, or
// the match screen's copy of the game's live node. Also names the wire keys of the
// online payloads and nodes, and decides a game's lobby status.

#include "net/value.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quizdor {

class Game {
  public:
    static constexpr const char* answerLetterField = "answerLetter";
    static constexpr const char* emoteField = "emote";
    static constexpr const char* playerIdField = "playerId";
    static constexpr const char* gameIdField = "gameId";
    static constexpr const char* playersField = "players";
    static constexpr const char* maxPlayersField = "maxPlayers";
    static constexpr const char* emoteDateField = "emoteDate";
    static constexpr const char* questionsField = "questions";
    static constexpr const char* playerNameField = "playerName";
    static constexpr const char* categoryNameField = "categoryName";
    static constexpr const char* languageField = "language";

    std::int64_t maxPlayers = 0;
    std::optional<std::string> name;
    bool ended = false;
    std::optional<std::string> id;
    std::int64_t emote = 0;
    std::int64_t emoteDate = 0;
    // Player id (a device's unique identifier) -> an entry the record does not read.
    net::Value::Table players;
    // Question number -> an entry the record does not read.
    std::map<std::int32_t, net::Value> questions;

    // Copies a node's maxPlayers, emote, players, emoteDate and questions, in that
    // order. A missing key, a null or a value of the wrong kind throws
    // net::ValueError at that step: what the earlier steps set stays set.
    void setDetails(const net::Value::Table& response);

    // The lobby row's status for the device `deviceId`.
    std::string GetStatus(const std::string& deviceId) const;
    // Not ended, and the device `deviceId` is among the players.
    bool IsOpened(const std::string& deviceId) const;
    bool AllPlayersAnswered(std::int32_t currentQuestion) const;

    std::int64_t GetMaxPlayers() const { return maxPlayers; }
    std::int64_t GetCurrentPlayersNumber() const {
        return static_cast<std::int64_t>(players.size());
    }
    const std::optional<std::string>& GetName() const { return name; }
    const std::optional<std::string>& GetId() const { return id; }
};

using GameRef = std::shared_ptr<Game>;

// Status texts of a lobby row.
inline constexpr const char* kStatusEnded = "Ended";
inline constexpr const char* kStatusOpen = "În desfășurare, deschis.";
inline constexpr const char* kStatusClosed = "În desfășurare, închis.";

}  // namespace quizdor
