#include "online/game.h"

#include "core/pref_utils.h"

#include <charconv>

namespace quizdor {

namespace {

const net::Value& Present(const net::Value::Table& t, const char* key) {
    auto it = t.find(key);
    if (it == t.end()) throw net::ValueError(std::string("missing key '") + key + "'");
    if (it->second.IsNull()) throw net::ValueError(std::string("'") + key + "' is null");
    return it->second;
}

std::int64_t IntAt(const net::Value::Table& t, const char* key) {
    const net::Value& v = Present(t, key);
    try {
        return v.AsInt();
    } catch (const net::ValueError& e) {
        throw net::ValueError(std::string("'") + key + "': " + e.what());
    }
}

const net::Value::Table& TableAt(const net::Value::Table& t, const char* key) {
    const net::Value& v = Present(t, key);
    try {
        return v.AsTable();
    } catch (const net::ValueError& e) {
        throw net::ValueError(std::string("'") + key + "': " + e.what());
    }
}

std::map<std::int32_t, net::Value> QuestionTable(const net::Value::Table& t) {
    std::map<std::int32_t, net::Value> out;
    for (const auto& [key, entry] : t) {
        std::int32_t n = 0;
        auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), n);
        if (ec != std::errc() || end != key.data() + key.size() || key.empty())
            throw net::ValueError("'questions': the key '" + key + "' is no question number");
        out.emplace(n, entry);
    }
    return out;
}

}  // namespace

void Game::setDetails(const net::Value::Table& response) {
    maxPlayers = IntAt(response, maxPlayersField);
    emote = IntAt(response, emoteField);
    players = TableAt(response, playersField);
    emoteDate = IntAt(response, emoteDateField);
    questions = QuestionTable(TableAt(response, questionsField));
}

std::string Game::GetStatus(const std::string& deviceId) const {
    if (ended) return kStatusEnded;
    if (players.count(deviceId)) return kStatusOpen;
    return kStatusClosed;
}

bool Game::IsOpened(const std::string& deviceId) const {
    return !ended && players.count(deviceId) != 0;
}

bool Game::AllPlayersAnswered(std::int32_t) const {
    return true;
}

}  // namespace quizdor
