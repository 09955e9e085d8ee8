#include "server/game_rules.h"

#include "server/api_error.h"

#include <algorithm>
#include <initializer_list>

namespace quizdor::server {

namespace {
// Names members of the node an update changed (GameRecord::changedMembers).
void Named(GameRecord& game, std::initializer_list<const char*> keys) {
    for (const char* key : keys) game.changedMembers.emplace_back(key);
}

nlohmann::json NewPlayer(const std::string& name, std::int64_t nowMs) {
    // Connected once a stream of the player's follows the game.
    return {{"name", name},
            {"score", 0},
            {"answers", nlohmann::json::array()},
            {"joinedAt", nowMs},
            {"answered", false},
            {"letter", nullptr},
            {"connected", false},
            {"disconnectedAt", nowMs}};
}

// Since when the player has been away, or nothing while connected.
std::optional<std::int64_t> AwaySince(const nlohmann::json& player) {
    if (player.value("connected", false)) return std::nullopt;
    if (auto at = player.find("disconnectedAt"); at != player.end() && at->is_number_integer())
        return at->get<std::int64_t>();
    return player.value("joinedAt", std::int64_t{0});
}

// When every player of the game is away: the last of them to leave.
std::optional<std::int64_t> EveryoneAwaySince(const GameRecord& game) {
    std::optional<std::int64_t> latest;
    for (const auto& [id, player] : game.value["players"].items()) {
        auto since = AwaySince(player);
        if (!since) return std::nullopt;
        latest = latest ? std::max(*latest, *since) : *since;
    }
    return latest;
}

void EndAbandoned(GameRecord& game) {
    Named(game, {"ended", "abandoned"});
    game.ended = true;
    game.waiting = false;
    game.value["ended"] = true;
    game.value["abandoned"] = true;
}

// The bank's rule: a letter is right when the correct-answer line contains it.
bool IsRight(const std::string& letter, const nlohmann::json& correct) {
    return letter != "-1" && correct.is_string() &&
           correct.get<std::string>().find(letter) != std::string::npos;
}

bool IsStarted(const GameRecord& game) {
    return game.value.value("started", false) && game.value.contains("current");
}

// A game stored before the node held only the questions that have opened keeps all of
// them in the node and their right letters apart ("correct"). Before any rule moves it,
// its questions go behind the node, which keeps those that have opened (the closed ones
// with their letter), so a match that was running when the server was upgraded goes on.
void UpgradeStored(GameRecord& game) {
    if (game.hidden.contains("questions") || !game.hidden.contains("correct")) return;
    auto& v = game.value;
    nlohmann::json all = v.value("questions", nlohmann::json::array());
    const nlohmann::json correct = game.hidden["correct"];
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i]["correctAnswer"] = i < correct.size() ? correct[i] : nlohmann::json();
    nlohmann::json opened = nlohmann::json::array();
    if (IsStarted(game)) {
        const auto current = v["current"].get<std::int64_t>();
        const bool open = v.value("open", false);
        for (std::int64_t i = 0; i <= current && i < static_cast<std::int64_t>(all.size()); ++i) {
            nlohmann::json q = all[static_cast<std::size_t>(i)];
            if (i == current && open) q.erase("correctAnswer");
            opened.push_back(std::move(q));
        }
    }
    Named(game, {"questions", "questionCount"});
    v["questionCount"] = all.size();
    v["questions"] = std::move(opened);
    game.hidden.erase("correct");
    game.hidden["questions"] = std::move(all);
    if (!game.hidden.contains("letters")) game.hidden["letters"] = nlohmann::json::object();
}

void OpenQuestion(GameRecord& game, std::int64_t number, std::int64_t nowMs,
                  const MatchTiming& timing) {
    auto& v = game.value;
    Named(game, {"current", "open", "openedAt", "deadline", "serverTime", "nextAt", "players",
                 "questions"});
    // The question enters the node as it opens, its right letter still held back.
    auto shown = game.hidden["questions"][static_cast<std::size_t>(number)];
    shown.erase("correctAnswer");
    v["questions"].push_back(std::move(shown));
    v["current"] = number;
    v["open"] = true;
    v["openedAt"] = nowMs;
    v["deadline"] = nowMs + timing.questionMs;
    v["serverTime"] = nowMs;
    v.erase("nextAt");
    for (auto& [id, player] : v["players"].items()) {
        player["answered"] = false;
        player["letter"] = nullptr;
    }
    game.hidden["letters"] = nlohmann::json::object();
}

void CloseQuestion(GameRecord& game, std::int64_t nowMs, const MatchTiming& timing) {
    auto& v = game.value;
    Named(game, {"players", "questions", "open", "serverTime", "nextAt", "ended", "winner"});
    const auto number = v["current"].get<std::int64_t>();
    const auto index = static_cast<std::size_t>(number);
    const auto& correct = game.hidden["questions"][index]["correctAnswer"];
    auto& letters = game.hidden["letters"];
    for (auto& [id, player] : v["players"].items()) {
        nlohmann::json letter = letters.contains(id) ? letters[id] : nlohmann::json();
        player["letter"] = letter;
        player["answers"].push_back(letter);
        if (letter.is_string() && IsRight(letter.get<std::string>(), correct))
            player["score"] = player["score"].get<std::int64_t>() + 1;
    }
    v["questions"][index]["correctAnswer"] = correct;
    letters = nlohmann::json::object();
    v["open"] = false;
    v["serverTime"] = nowMs;

    if (index + 1 < game.hidden["questions"].size()) {
        v["nextAt"] = nowMs + timing.revealMs;
        return;
    }
    // The last question: the match ends with its reveal.
    game.ended = true;
    game.waiting = false;
    v["ended"] = true;
    v.erase("nextAt");
    nlohmann::json winner;
    std::int64_t best = -1;
    bool tie = false;
    for (const auto& [id, player] : v["players"].items()) {
        const auto score = player["score"].get<std::int64_t>();
        if (score > best) {
            best = score;
            winner = id;
            tie = false;
        } else if (score == best) {
            tie = true;
        }
    }
    v["winner"] = tie ? nlohmann::json() : winner;
}
}  // namespace

GameRecord NewGame(const std::string& id, const std::string& category, const std::string& language,
                   std::int64_t nowMs, const std::string& playerId, const std::string& playerName,
                   const nlohmann::json& questions) {
    GameRecord g;
    g.id = id;
    g.category = category;
    g.language = language;
    g.createdMs = nowMs;
    g.waiting = true;
    // No question reaches the node before it opens, no right letter before it closes.
    const auto count = questions.size();
    g.hidden = {{"questions", questions}, {"letters", nlohmann::json::object()}};
    g.value = {
        {"id", id},
        {"name", category + " - " + playerName},
        {"categoryName", category},
        {"language", language},
        {"createdAt", nowMs},
        {"maxPlayers", kPlayersPerGame},
        {"started", false},
        {"ended", false},
        {"emote", 0},
        {"emoteDate", 0},
        {"players", {{playerId, NewPlayer(playerName, nowMs)}}},
        {"questions", nlohmann::json::array()},
        {"questionCount", count},
    };
    return g;
}

bool SeatPlayer(GameRecord& game, const std::string& playerId, const std::string& playerName,
                std::int64_t nowMs, const MatchTiming& timing) {
    UpgradeStored(game);
    auto& players = game.value["players"];
    if (players.contains(playerId)) return false;
    if (!game.waiting) throw ApiError::FailedPrecondition("the game is not open to new players");
    players[playerId] = NewPlayer(playerName, nowMs);
    if (static_cast<std::int64_t>(players.size()) >= game.value["maxPlayers"].get<std::int64_t>()) {
        game.waiting = false;
        game.value["started"] = true;
        OpenQuestion(game, 0, nowMs, timing);
    }
    return true;
}

void JoinPlayer(GameRecord& game, const std::string& playerId, const std::string& playerName,
                std::int64_t nowMs, const MatchTiming& timing) {
    if (game.ended) throw ApiError::FailedPrecondition("the game is over");
    if (game.value["players"].contains(playerId))
        throw ApiError::FailedPrecondition("the player already sits in this game");
    if (!game.waiting) throw ApiError::FailedPrecondition("the game is full");
    if (IsAbandoned(game, nowMs, timing))
        throw ApiError::FailedPrecondition("every player of the game has left it");
    SeatPlayer(game, playerId, playerName, nowMs, timing);
}

bool IsAbandoned(const GameRecord& game, std::int64_t nowMs, const MatchTiming& timing) {
    if (!game.waiting || game.ended) return false;
    auto since = EveryoneAwaySince(game);
    return since && nowMs - *since >= timing.abandonMs;
}

bool SetConnected(GameRecord& game, const std::string& playerId, bool connected,
                  std::int64_t atMs) {
    auto& players = game.value["players"];
    auto it = players.find(playerId);
    if (it == players.end()) return false;
    if (it->value("connected", false) == connected) return false;
    game.changesNamed = true;
    Named(game, {"players"});
    (*it)["connected"] = connected;
    if (!connected) (*it)["disconnectedAt"] = atMs;
    return true;
}

void RecordAnswer(GameRecord& game, const std::string& playerId, const std::string& letter,
                  std::int32_t emote, std::int64_t nowMs, std::optional<std::int64_t> question,
                  const MatchTiming& timing) {
    UpgradeStored(game);
    auto& value = game.value;
    auto& players = value["players"];
    if (!players.contains(playerId))
        throw ApiError::PermissionDenied("the player does not sit in this game");
    if (game.ended) throw ApiError::FailedPrecondition("the game is over");
    if (!IsStarted(game)) throw ApiError::FailedPrecondition("the game has not started yet");
    const auto current = value["current"].get<std::int64_t>();
    if (question && *question != current)
        throw ApiError::FailedPrecondition("question " + std::to_string(*question) +
                                           " is not the current question (" +
                                           std::to_string(current) + ")");
    if (!value["open"].get<bool>())
        throw ApiError::FailedPrecondition("the current question has closed");
    if (nowMs > value["deadline"].get<std::int64_t>() + timing.graceMs)
        throw ApiError::FailedPrecondition("the time for this question is over");
    auto& player = players[playerId];
    if (player["answered"].get<bool>())
        throw ApiError::FailedPrecondition("the player has already answered this question");

    game.changesNamed = true;
    Named(game, {"players", "emote", "emoteDate", "emotePlayer", "serverTime"});
    game.hidden["letters"][playerId] = letter;
    player["answered"] = true;
    value["emote"] = emote;
    value["emoteDate"] = nowMs;
    value["emotePlayer"] = playerId;
    value["serverTime"] = nowMs;

    bool everyone = true;
    for (const auto& [id, p] : players.items()) everyone = everyone && p["answered"].get<bool>();
    if (everyone) CloseQuestion(game, nowMs, timing);
}

std::optional<std::int64_t> NextDue(const GameRecord& game, const MatchTiming& timing) {
    if (game.ended) return std::nullopt;
    if (game.waiting) {
        auto since = EveryoneAwaySince(game);
        if (since) return *since + timing.abandonMs;
        return std::nullopt;
    }
    if (!IsStarted(game)) return std::nullopt;
    const auto& v = game.value;
    if (v["open"].get<bool>()) return v["deadline"].get<std::int64_t>() + timing.graceMs;
    if (v.contains("nextAt")) return v["nextAt"].get<std::int64_t>();
    return std::nullopt;
}

bool AdvanceMatch(GameRecord& game, std::int64_t nowMs, const MatchTiming& timing) {
    auto due = NextDue(game, timing);
    if (!due || nowMs < *due) return false;
    UpgradeStored(game);
    game.changesNamed = true;
    if (game.waiting) {
        EndAbandoned(game);
    } else if (game.value["open"].get<bool>()) {
        CloseQuestion(game, nowMs, timing);
    } else {
        OpenQuestion(game, game.value["current"].get<std::int64_t>() + 1, nowMs, timing);
    }
    return true;
}

nlohmann::json LobbyEntry(const GameRecord& game, const std::string& caller, std::int64_t nowMs,
                          const MatchTiming& timing) {
    const auto& v = game.value;
    nlohmann::json entry = {
        {"id", game.id},
        {"name", v["name"]},
        {"ended", game.ended},
        {"maxPlayers", v["maxPlayers"]},
        {"emote", v["emote"]},
        {"emoteDate", v["emoteDate"]},
        {"players", v["players"]},
        {"categoryName", game.category},
        {"language", game.language},
        {"createdAt", game.createdMs},
        {"joinable", game.waiting && !game.ended && !v["players"].contains(caller) &&
                         !IsAbandoned(game, nowMs, timing)},
    };
    if (auto n = v.find("questionCount"); n != v.end() && n->is_number_integer())
        entry["questionCount"] = *n;
    if (auto c = v.find("current"); c != v.end() && c->is_number_integer()) entry["current"] = *c;
    return entry;
}

}  // namespace quizdor::server
