#pragma once
// The back end's operations, independent of HTTP: identity, the three callable
// functions, game values and question submissions.
#include "server/game_rules.h"
#include "server/question_bank.h"
#include "server/store/store.h"
#include "server/validation.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace quizdor::server {

class GameService {
  public:
    // With `draw`, every game's questions come from it and a client's set is only
    // checked for its shape; without, the creator's set is checked in full and used.
    explicit GameService(Store& store, MatchTiming timing = {},
                         std::shared_ptr<QuestionDraw> draw = nullptr);

    // Registers a device id and returns its secret token, once per id; throws
    // ApiError 409 for an id already registered.
    std::string RegisterDevice(const nlohmann::json& body);

    // Runs a callable function for the holder of `authorization` ("Bearer <token>")
    // and returns its result value. Throws ApiError.
    nlohmann::json CallFunction(const std::string& name, const nlohmann::json& data,
                                const std::optional<std::string>& authorization);

    // sendAnswer for `caller` without a thread waiting on the store, where the store
    // allows it (answersWithoutWaiting()): `done` runs on the store's thread with null,
    // or with the ApiError or other exception the call ended with.
    bool answersWithoutWaiting() const { return store_.commitsWithoutWaiting(); }
    void SendAnswerWithoutWaiting(const std::string& caller, const nlohmann::json& data,
                                  std::function<void(std::exception_ptr)> done);
    // The player of a token already verified, without asking the store; nullopt when
    // the token is not known yet (or not valid).
    std::optional<std::string> KnownCaller(const std::optional<std::string>& authorization);

    // The player the holder of `authorization` is; throws ApiError 401 when the
    // token is missing or not valid.
    std::string Caller(const std::optional<std::string>& authorization) {
        return Authenticate(authorization);
    }
    // The token of a "Bearer <token>" value, the scheme in any case; nullopt for any
    // other value.
    static std::optional<std::string> BearerSecret(const std::optional<std::string>& authorization);
    static bool IsFunction(std::string_view name) {
        return name == "getGames" || name == "createGame" || name == "sendAnswer" ||
               name == "joinGame";
    }

    // The game node's value, null when there is no such game.
    nlohmann::json GameValue(const std::string& gameId);

    // Stores a proposed question (form fields); returns its queue id.
    std::int64_t SubmitQuestion(const std::string& formBody);
    // Stores a batch of analytics events from the verified `device` (each event is
    // stored as its own, whatever device it names); returns how many. Throws ApiError
    // 429 with Retry-After when the batch would take the device past its day's quota.
    // The oldest rows go once the table passes its bound.
    std::size_t StoreAnalytics(const std::string& device, const std::string& body);
    void SetAnalyticsLimits(const AnalyticsLimits& limits) { analyticsLimits_ = limits; }

  private:
    std::string Authenticate(const std::optional<std::string>& authorization);
    // The device of a token digest verified before; nullopt when not remembered.
    std::optional<std::string> CachedDevice(const std::string& tokenHash);
    nlohmann::json GetGames(const std::string& caller);
    nlohmann::json CreateGame(const std::string& caller, const nlohmann::json& data);
    nlohmann::json SendAnswer(const std::string& caller, const nlohmann::json& data);
    nlohmann::json JoinGame(const std::string& caller, const nlohmann::json& data);
    // The questions of a new game of `category`: drawn, or the creator's own, checked.
    nlohmann::json QuestionsFor(const CreateGameRequest& request);

    Store& store_;
    MatchTiming timing_;
    AnalyticsLimits analyticsLimits_;
    std::atomic<std::int64_t> analyticsQuotaDay_{0};  // the day whose older counts are gone
    std::shared_ptr<QuestionDraw> draw_;
    // Tokens never change once issued, so a verified digest can be remembered.
    std::mutex cacheMutex_;
    std::unordered_map<std::string, std::string> deviceByTokenHash_;
};

}  // namespace quizdor::server
