#pragma once
// How a game goes, on the stored record alone: seating players, the match's
// questions opening and closing, answers, scores and the end. No I/O and no clock
// here (time comes in as `nowMs`), so the rules are tested directly.
//
// The node holds "questions" (only the questions that have opened, each with its
// stable "id"; empty until the first opens) and "questionCount" (how many the match
// has). A started game's node also carries "current" (the question number, from 0),
// "open" (whether it takes answers), "openedAt" and "deadline" (server ms when it
// opened and when it closes),
// "serverTime" (server ms of the node's last change) and, between a question's
// close and the next one's opening, "nextAt". Per player: "score", "answered"
// (for the current question), "letter" (the current question's letter, null until it
// closes), "answers" (the letters of the closed questions, null where the player
// gave none) and the connection state, "connected" with "disconnectedAt" (server ms
// the player's last stream of the game closed, or the player sat down). A
// question's "correctAnswer" appears in the node only once it closed. Upcoming
// questions, the right letters and the letters given so far live in the record's
// hidden part, which no client is sent.
#include "server/store/store.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace quizdor::server {

constexpr int kPlayersPerGame = 2;

struct MatchTiming {
    std::int64_t questionMs = 20000;  // from opening to the deadline
    std::int64_t graceMs = 1000;      // answers still taken after the deadline (network)
    std::int64_t revealMs = 3000;     // from a close to the next question's opening
    std::size_t questionsPerGame = 20;
    // A waiting game whose players have all been disconnected this long is ended,
    // and matchmaking and joins pass it by.
    std::int64_t abandonMs = 30000;
};

// A new game with its creator seated and its questions (each with "id" and
// "correctAnswer") kept hidden until they open; version 0 (the store assigns 1 on
// insert).
GameRecord NewGame(const std::string& id, const std::string& category, const std::string& language,
                   std::int64_t nowMs, const std::string& playerId, const std::string& playerName,
                   const nlohmann::json& questions);

// Seats the player in a waiting game. False (and nothing changed) when the player
// already sits there. Filling the last seat starts the game, opens its first
// question and closes it to matchmaking.
bool SeatPlayer(GameRecord& game, const std::string& playerId, const std::string& playerName,
                std::int64_t nowMs, const MatchTiming& timing = {});

// Seats the player in the waiting game `game` named by a join. Throws ApiError 409
// when the game is over, full or started, abandoned, or already seats the player.
void JoinPlayer(GameRecord& game, const std::string& playerId, const std::string& playerName,
                std::int64_t nowMs, const MatchTiming& timing = {});

// A waiting game whose players have all been disconnected for `abandonMs` or longer.
bool IsAbandoned(const GameRecord& game, std::int64_t nowMs, const MatchTiming& timing = {});

// Sets a player's connection state; false (nothing changed) when the player does
// not sit in the game or the state is already so.
bool SetConnected(GameRecord& game, const std::string& playerId, bool connected, std::int64_t atMs);

// Records `letter` as the player's answer to the open question; "-1" is a time-out
// and scores nothing. `question`, when given, must be the open question's number.
// Stores the emote with its server stamp. Closes the question when every player has
// answered. Throws ApiError: 403 when the player does not sit in the game, 409 when
// the game has not started or is over, the question is not the open one, its
// deadline and grace have passed, or the player already answered it.
void RecordAnswer(GameRecord& game, const std::string& playerId, const std::string& letter,
                  std::int32_t emote, std::int64_t nowMs, std::optional<std::int64_t> question = {},
                  const MatchTiming& timing = {});

// When the game next moves on its own: the open question's deadline plus grace, the
// next question's opening, or, for a waiting game every player has left, when it
// counts as abandoned. Nothing for a game over or waiting with a player there.
std::optional<std::int64_t> NextDue(const GameRecord& game, const MatchTiming& timing = {});

// Moves the game on as far as one step if it is due at `nowMs`: closes an overdue
// question, opens the next one, or ends an abandoned waiting game. False when
// nothing was due.
bool AdvanceMatch(GameRecord& game, std::int64_t nowMs, const MatchTiming& timing = {});

// The game as one entry of the lobby's list for `caller`; "joinable" says whether the
// caller may join it (waiting, not abandoned at `nowMs`, the caller not in it).
nlohmann::json LobbyEntry(const GameRecord& game, const std::string& caller = {},
                          std::int64_t nowMs = 0, const MatchTiming& timing = {});

}  // namespace quizdor::server
