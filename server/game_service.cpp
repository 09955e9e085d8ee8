#include "server/game_service.h"

#include <algorithm>
#include <cctype>

#include "server/api_error.h"
#include "server/clock.h"
#include "server/form.h"
#include "server/game_rules.h"
#include "server/secrets.h"
#include "server/submissions.h"
#include "server/validation.h"

namespace quizdor::server {

namespace {
constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;

bool looksLikeToken(std::string_view secret) {
    return secret.size() == 64 && std::all_of(secret.begin(), secret.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}
// The open games the lobby lists; the player's own come on top.
constexpr std::size_t kListedGames = 100;
constexpr std::size_t kTokenCacheSize = 100000;
}  // namespace

GameService::GameService(Store& store, MatchTiming timing, std::shared_ptr<QuestionDraw> draw)
    : store_(store), timing_(timing), draw_(std::move(draw)) {}

std::string GameService::registerDevice(const nlohmann::json& body) {
    if (!body.is_object()) throw ApiError::invalidArgument("the body must be a JSON object");
    auto deviceId = requireText(body, "deviceId", 128);
    if (!isValidPlayerId(deviceId))
        throw ApiError::invalidArgument("field 'deviceId' is not a valid id");
    auto token = newToken();
    if (!store_.addDevice(deviceId, sha256Hex(token), nowMs())) {
        throw ApiError::alreadyExists("this device id is already registered");
    }
    return token;
}

std::optional<std::string> GameService::bearerSecret(
    const std::optional<std::string>& authorization) {
    // The scheme is case-insensitive; spaces may follow it.
    static constexpr std::string_view kBearer = "bearer";
    std::string_view value = authorization ? std::string_view(*authorization) : "";
    bool isBearer = value.size() > kBearer.size() && value[kBearer.size()] == ' ';
    for (std::size_t i = 0; isBearer && i < kBearer.size(); ++i) {
        isBearer = std::tolower(static_cast<unsigned char>(value[i])) == kBearer[i];
    }
    if (!isBearer) return std::nullopt;
    auto secret = value.substr(kBearer.size());
    secret.remove_prefix(std::min(secret.size(), secret.find_first_not_of(' ')));
    if (secret.empty()) return std::nullopt;
    return std::string(secret);
}

std::string GameService::authenticate(const std::optional<std::string>& authorization) {
    auto secret = bearerSecret(authorization);
    if (!secret) throw ApiError::unauthenticated("a bearer token is required");
    // Every token the server issues is 64 hex digits: anything else is refused before
    // it costs a digest or a store lookup.
    if (!looksLikeToken(*secret)) throw ApiError::unauthenticated("the token is not valid");
    auto hash = sha256Hex(*secret);
    if (auto known = cachedDevice(hash)) return *known;
    auto device = store_.deviceForTokenHash(hash);
    if (!device) throw ApiError::unauthenticated("the token is not valid");
    std::lock_guard lock(cacheMutex_);
    if (deviceByTokenHash_.size() >= kTokenCacheSize) deviceByTokenHash_.clear();
    deviceByTokenHash_.emplace(hash, *device);
    return *device;
}

std::optional<std::string> GameService::knownCaller(
    const std::optional<std::string>& authorization) {
    auto secret = bearerSecret(authorization);
    if (!secret) return std::nullopt;
    return cachedDevice(sha256Hex(*secret));
}

std::optional<std::string> GameService::cachedDevice(const std::string& tokenHash) {
    std::lock_guard lock(cacheMutex_);
    if (auto it = deviceByTokenHash_.find(tokenHash); it != deviceByTokenHash_.end())
        return it->second;
    return std::nullopt;
}

nlohmann::json GameService::callFunction(const std::string& name, const nlohmann::json& data,
                                         const std::optional<std::string>& authorization) {
    if (!isFunction(name)) throw ApiError::notFound("no function named '" + name + "'");
    const auto caller = authenticate(authorization);
    if (name == "getGames") return getGames(caller);
    if (name == "createGame") return createGame(caller, data);
    if (name == "joinGame") return joinGame(caller, data);
    return sendAnswer(caller, data);
}

nlohmann::json GameService::getGames(const std::string& caller) {
    nlohmann::json games = nlohmann::json::array();
    const auto now = nowMs();
    for (const auto& game : store_.lobbyGames(now - kDayMs, kListedGames, caller)) {
        // A waiting game everyone has left is no game to join; its own players still
        // see it until the clock ends it.
        if (isAbandoned(game, now, timing_) && !game.value["players"].contains(caller)) continue;
        games.push_back(lobbyEntry(game, caller, now, timing_));
    }
    // The client reads this result as text holding the JSON object.
    return nlohmann::json({{"games", std::move(games)}}).dump();
}

nlohmann::json GameService::createGame(const std::string& caller, const nlohmann::json& data) {
    auto request = parseCreateGame(data);
    if (request.playerId != caller)
        throw ApiError::permissionDenied("the token belongs to another player");
    const auto now = nowMs();
    // Matchmaking ends an abandoned waiting game and looks again; a few in a row are
    // ended this way, the rest by the clock.
    constexpr int kAbandonedPerCall = 8;
    for (int attempt = 0;; ++attempt) {
        bool endedOne = false;
        GameRecord game = store_.seat(
            request.categoryName, request.language, now - kDayMs,
            [&](std::optional<GameRecord> waiting) {
                SeatDecision decision;
                if (waiting && attempt < kAbandonedPerCall &&
                    !waiting->value["players"].contains(request.playerId) &&
                    isAbandoned(*waiting, now, timing_)) {
                    decision.changed = advanceMatch(*waiting, now, timing_);
                    decision.record = std::move(*waiting);
                    endedOne = true;
                } else if (waiting && (waiting->value["players"].contains(request.playerId) ||
                                       !isAbandoned(*waiting, now, timing_))) {
                    decision.changed =
                        seatPlayer(*waiting, request.playerId, request.playerName, now, timing_);
                    decision.record = std::move(*waiting);
                } else {
                    decision.isNew = true;
                    decision.record =
                        newGame(newGameId(), request.categoryName, request.language, now,
                                request.playerId, request.playerName, questionsFor(request));
                }
                return decision;
            });
        if (!endedOne) return game.id;
    }
}

nlohmann::json GameService::questionsFor(const CreateGameRequest& request) {
    if (draw_) return draw_->draw(request.categoryName, timing_.questionsPerGame);
    return checkOwnQuestionSet(request.questions, request.categoryName, timing_.questionsPerGame);
}

nlohmann::json GameService::joinGame(const std::string& caller, const nlohmann::json& data) {
    auto request = parseJoinGame(data);
    if (request.playerId != caller)
        throw ApiError::permissionDenied("the token belongs to another player");
    const auto now = nowMs();
    auto stored = store_.updateGame(request.gameId, [&](GameRecord& game) {
        joinPlayer(game, request.playerId, request.playerName, now, timing_);
        return true;
    });
    if (!stored) throw ApiError::notFound("no game with this id");
    return stored->id;
}

namespace {
Store::UpdateGame answerUpdate(SendAnswerRequest request, std::int64_t now, MatchTiming timing) {
    return [request = std::move(request), now, timing](GameRecord& game) {
        recordAnswer(game, request.playerId, request.answerLetter, request.emote, now,
                     request.question, timing);
        // Without a reveal pause the next question opens with the close: one change
        // and one event, and no turn of the clock in between.
        if (timing.revealMs == 0) {
            if (auto due = nextDue(game, timing); due && *due <= now)
                advanceMatch(game, now, timing);
        }
        return true;
    };
}
SendAnswerRequest answerRequest(const std::string& caller, const nlohmann::json& data) {
    auto request = parseSendAnswer(data);
    if (request.playerId != caller)
        throw ApiError::permissionDenied("the token belongs to another player");
    return request;
}
}  // namespace

nlohmann::json GameService::sendAnswer(const std::string& caller, const nlohmann::json& data) {
    auto request = answerRequest(caller, data);
    auto stored = store_.updateGame(request.gameId, answerUpdate(request, nowMs(), timing_));
    if (!stored) throw ApiError::notFound("no game with this id");
    return nullptr;
}

void GameService::sendAnswerWithoutWaiting(const std::string& caller, const nlohmann::json& data,
                                           std::function<void(std::exception_ptr)> done) {
    auto request = answerRequest(caller, data);
    const auto gameId = request.gameId;
    store_.updateGameWithoutWaiting(
        gameId, answerUpdate(std::move(request), nowMs(), timing_),
        [done = std::move(done)](bool found, std::exception_ptr error) {
            if (!error && !found)
                error = std::make_exception_ptr(ApiError::notFound("no game with this id"));
            done(error);
        });
}

nlohmann::json GameService::gameValue(const std::string& gameId) {
    auto game = store_.loadGame(gameId);
    return game ? game->value : nlohmann::json();
}

std::int64_t GameService::submitQuestion(const std::string& formBody) {
    // Only the question and its answers are written on several lines.
    for (const auto& [name, value] : decodeForm(formBody)) {
        requirePlainText(name, "a form field name");
        requirePlainText(value, "form field '" + name + "'",
                         name != "category" && name != "correctAnswer");
    }
    return acceptProposal(store_, formBody, nowMs());
}

std::size_t GameService::storeAnalytics(const std::string& device, const std::string& body) {
    auto events = parseAnalyticsBatch(body);
    for (auto& e : events) e.device = device;
    const auto now = nowMs();
    const auto day = analyticsDay(now);
    const auto& limits = analyticsLimits_;
    if (!store_.chargeAnalyticsQuota(device, day, static_cast<std::int64_t>(events.size()),
                                     static_cast<std::int64_t>(analyticsBytes(events)),
                                     limits.eventsPerDevicePerDay, limits.bytesPerDevicePerDay)) {
        const int wait = secondsToNextDay(now);
        throw ApiError::tooManyRequests(
            "this device has sent its analytics for today; try again "
            "in " +
            std::to_string(wait) + " s")
            .withHeader("Retry-After", std::to_string(wait));
    }
    store_.addAnalyticsEvents(events, now);
    // Yesterday's counts are kept (a day's end is not the same moment everywhere in
    // the store's life); older ones go once a day.
    const bool newDay = analyticsQuotaDay_.exchange(day) != day;
    if (newDay ||
        (limits.mostTableBytes > 0 && store_.analyticsTableBytes() > limits.mostTableBytes)) {
        store_.trimAnalytics(limits.mostTableBytes, newDay ? day - 1 : 0);
    }
    return events.size();
}

}  // namespace quizdor::server
