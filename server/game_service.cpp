#include "server/game_service.h"

#include "server/api_error.h"
#include "server/clock.h"
#include "server/form.h"
#include "server/game_rules.h"
#include "server/secrets.h"
#include "server/submissions.h"
#include "server/validation.h"

#include <algorithm>
#include <cctype>

namespace quizdor::server {

namespace {
constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;

bool LooksLikeToken(std::string_view secret) {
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

std::string GameService::RegisterDevice(const nlohmann::json& body) {
    if (!body.is_object()) throw ApiError::InvalidArgument("the body must be a JSON object");
    auto deviceId = RequireText(body, "deviceId", 128);
    if (!IsValidPlayerId(deviceId))
        throw ApiError::InvalidArgument("field 'deviceId' is not a valid id");
    auto token = NewToken();
    if (!store_.AddDevice(deviceId, Sha256Hex(token), NowMs())) {
        throw ApiError::AlreadyExists("this device id is already registered");
    }
    return token;
}

std::optional<std::string> GameService::BearerSecret(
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

std::string GameService::Authenticate(const std::optional<std::string>& authorization) {
    auto secret = BearerSecret(authorization);
    if (!secret) throw ApiError::Unauthenticated("a bearer token is required");
    // Every token the server issues is 64 hex digits: anything else is refused before
    // it costs a digest or a store lookup.
    if (!LooksLikeToken(*secret)) throw ApiError::Unauthenticated("the token is not valid");
    auto hash = Sha256Hex(*secret);
    if (auto known = CachedDevice(hash)) return *known;
    auto device = store_.DeviceForTokenHash(hash);
    if (!device) throw ApiError::Unauthenticated("the token is not valid");
    std::lock_guard lock(cacheMutex_);
    if (deviceByTokenHash_.size() >= kTokenCacheSize) deviceByTokenHash_.clear();
    deviceByTokenHash_.emplace(hash, *device);
    return *device;
}

std::optional<std::string> GameService::KnownCaller(
    const std::optional<std::string>& authorization) {
    auto secret = BearerSecret(authorization);
    if (!secret) return std::nullopt;
    return CachedDevice(Sha256Hex(*secret));
}

std::optional<std::string> GameService::CachedDevice(const std::string& tokenHash) {
    std::lock_guard lock(cacheMutex_);
    if (auto it = deviceByTokenHash_.find(tokenHash); it != deviceByTokenHash_.end())
        return it->second;
    return std::nullopt;
}

nlohmann::json GameService::CallFunction(const std::string& name, const nlohmann::json& data,
                                         const std::optional<std::string>& authorization) {
    if (!IsFunction(name)) throw ApiError::NotFound("no function named '" + name + "'");
    const auto caller = Authenticate(authorization);
    if (name == "getGames") return GetGames(caller);
    if (name == "createGame") return CreateGame(caller, data);
    if (name == "joinGame") return JoinGame(caller, data);
    return SendAnswer(caller, data);
}

nlohmann::json GameService::GetGames(const std::string& caller) {
    nlohmann::json games = nlohmann::json::array();
    const auto now = NowMs();
    for (const auto& game : store_.LobbyGames(now - kDayMs, kListedGames, caller)) {
        // A waiting game everyone has left is no game to join; its own players still
        // see it until the clock ends it.
        if (IsAbandoned(game, now, timing_) && !game.value["players"].contains(caller)) continue;
        games.push_back(LobbyEntry(game, caller, now, timing_));
    }
    // The client reads this result as text holding the JSON object.
    return nlohmann::json({{"games", std::move(games)}}).dump();
}

nlohmann::json GameService::CreateGame(const std::string& caller, const nlohmann::json& data) {
    auto request = ParseCreateGame(data);
    if (request.playerId != caller)
        throw ApiError::PermissionDenied("the token belongs to another player");
    const auto now = NowMs();
    // Matchmaking ends an abandoned waiting game and looks again; a few in a row are
    // ended this way, the rest by the clock.
    constexpr int kAbandonedPerCall = 8;
    for (int attempt = 0;; ++attempt) {
        bool endedOne = false;
        GameRecord game = store_.Seat(
            request.categoryName, request.language, now - kDayMs,
            [&](std::optional<GameRecord> waiting) {
                SeatDecision decision;
                if (waiting && attempt < kAbandonedPerCall &&
                    !waiting->value["players"].contains(request.playerId) &&
                    IsAbandoned(*waiting, now, timing_)) {
                    decision.changed = AdvanceMatch(*waiting, now, timing_);
                    decision.record = std::move(*waiting);
                    endedOne = true;
                } else if (waiting && (waiting->value["players"].contains(request.playerId) ||
                                       !IsAbandoned(*waiting, now, timing_))) {
                    decision.changed =
                        SeatPlayer(*waiting, request.playerId, request.playerName, now, timing_);
                    decision.record = std::move(*waiting);
                } else {
                    decision.isNew = true;
                    decision.record =
                        NewGame(NewGameId(), request.categoryName, request.language, now,
                                request.playerId, request.playerName, QuestionsFor(request));
                }
                return decision;
            });
        if (!endedOne) return game.id;
    }
}

nlohmann::json GameService::QuestionsFor(const CreateGameRequest& request) {
    if (draw_) return draw_->Draw(request.categoryName, timing_.questionsPerGame);
    return CheckOwnQuestionSet(request.questions, request.categoryName, timing_.questionsPerGame);
}

nlohmann::json GameService::JoinGame(const std::string& caller, const nlohmann::json& data) {
    auto request = ParseJoinGame(data);
    if (request.playerId != caller)
        throw ApiError::PermissionDenied("the token belongs to another player");
    const auto now = NowMs();
    auto stored = store_.UpdateGame(request.gameId, [&](GameRecord& game) {
        JoinPlayer(game, request.playerId, request.playerName, now, timing_);
        return true;
    });
    if (!stored) throw ApiError::NotFound("no game with this id");
    return stored->id;
}

namespace {
Store::GameUpdate AnswerUpdate(SendAnswerRequest request, std::int64_t now, MatchTiming timing) {
    return [request = std::move(request), now, timing](GameRecord& game) {
        RecordAnswer(game, request.playerId, request.answerLetter, request.emote, now,
                     request.question, timing);
        // Without a reveal pause the next question opens with the close: one change
        // and one event, and no turn of the clock in between.
        if (timing.revealMs == 0) {
            if (auto due = NextDue(game, timing); due && *due <= now)
                AdvanceMatch(game, now, timing);
        }
        return true;
    };
}
SendAnswerRequest AnswerRequest(const std::string& caller, const nlohmann::json& data) {
    auto request = ParseSendAnswer(data);
    if (request.playerId != caller)
        throw ApiError::PermissionDenied("the token belongs to another player");
    return request;
}
}  // namespace

nlohmann::json GameService::SendAnswer(const std::string& caller, const nlohmann::json& data) {
    auto request = AnswerRequest(caller, data);
    auto stored = store_.UpdateGame(request.gameId, AnswerUpdate(request, NowMs(), timing_));
    if (!stored) throw ApiError::NotFound("no game with this id");
    return nullptr;
}

void GameService::SendAnswerWithoutWaiting(const std::string& caller, const nlohmann::json& data,
                                           std::function<void(std::exception_ptr)> done) {
    auto request = AnswerRequest(caller, data);
    const auto gameId = request.gameId;
    store_.UpdateGameWithoutWaiting(
        gameId, AnswerUpdate(std::move(request), NowMs(), timing_),
        [done = std::move(done)](bool found, std::exception_ptr error) {
            if (!error && !found)
                error = std::make_exception_ptr(ApiError::NotFound("no game with this id"));
            done(error);
        });
}

nlohmann::json GameService::GameValue(const std::string& gameId) {
    auto game = store_.LoadGame(gameId);
    return game ? game->value : nlohmann::json();
}

std::int64_t GameService::SubmitQuestion(const std::string& formBody) {
    // Only the question and its answers are written on several lines.
    for (const auto& [name, value] : DecodeForm(formBody)) {
        RequirePlainText(name, "a form field name");
        RequirePlainText(value, "form field '" + name + "'",
                         name != "category" && name != "correctAnswer");
    }
    return AcceptProposal(store_, formBody, NowMs());
}

std::size_t GameService::StoreAnalytics(const std::string& device, const std::string& body) {
    auto events = ParseAnalyticsBatch(body);
    for (auto& e : events) e.device = device;
    const auto now = NowMs();
    const auto day = AnalyticsDay(now);
    const auto& limits = analyticsLimits_;
    if (!store_.ChargeAnalyticsQuota(device, day, static_cast<std::int64_t>(events.size()),
                                     static_cast<std::int64_t>(AnalyticsBytes(events)),
                                     limits.eventsPerDevicePerDay, limits.bytesPerDevicePerDay)) {
        const int wait = SecondsToNextDay(now);
        throw ApiError::TooManyRequests(
            "this device has sent its analytics for today; try again "
            "in " +
            std::to_string(wait) + " s")
            .WithHeader("Retry-After", std::to_string(wait));
    }
    store_.AddAnalyticsEvents(events, now);
    // Yesterday's counts are kept (a day's end is not the same moment everywhere in
    // the store's life); older ones go once a day.
    const bool newDay = analyticsQuotaDay_.exchange(day) != day;
    if (newDay ||
        (limits.mostTableBytes > 0 && store_.AnalyticsTableBytes() > limits.mostTableBytes)) {
        store_.TrimAnalytics(limits.mostTableBytes, newDay ? day - 1 : 0);
    }
    return events.size();
}

}  // namespace quizdor::server
