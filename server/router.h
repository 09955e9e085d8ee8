#pragma once
// Maps a complete request to its response for every endpoint but the event stream,
// which the HTTP layer serves itself (see streamedGameId).
#include "server/api_error.h"
#include "server/game_service.h"
#include "server/http_message.h"
#include "server/presence.h"
#include "server/quality_routes.h"
#include "server/rate_limiter.h"
#include "server/submissions.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace quizdor::server {

class Router {
  public:
    explicit Router(GameService& service, RateLimits limits = {});

    // Serves the question quality loop's paths (reports, quarantine, console) too.
    void SetQualityRoutes(QualityRoutes* routes) { quality_ = routes; }
    // Takes proposed questions through the owner's intake (which knows the bank); without
    // one, through the service, with no bank to compare them with.
    void SetIntake(const Intake* intake) { intake_ = intake; }

    // Blocking: may wait on the store. Never throws; failures become error responses.
    HttpResponse Handle(const HttpRequest& request);

    // Starts a request that needs no thread waiting on the store (a sendAnswer from a
    // token already verified, on a store that commits on a thread of its own) and
    // returns true: `done` then gets the response handle() would give, on the store's
    // thread or before this returns. False, with nothing done, for any other request.
    bool HandleWithoutWaiting(const HttpRequest& request, std::function<void(HttpResponse)> done);
    // Whether handleWithoutWaiting may take `request` at all, without looking at its
    // token: a cheap test before setting up a call that waits for no thread.
    bool MayHandleWithoutWaiting(const HttpRequest& request) const;

    // The game id when `request` asks for a game's event stream; nullopt otherwise
    // (including for an invalid id, which handle() then refuses).
    static std::optional<std::string> StreamedGameId(const HttpRequest& request);

    // Blocking. Checks the token and the limits of a request for an event stream:
    // the refusal to send, or the player whose token it is when the stream may open.
    struct StreamCheck {
        std::optional<HttpResponse> refusal;
        std::string caller;
    };
    StreamCheck CheckStream(const HttpRequest& request);

    // Counts a stream that `caller` (as checkStream() named them) opens on `gameId` for
    // as long as the handle lives (null without presence tracking). Never blocks.
    std::shared_ptr<void> FollowStream(const std::string& gameId, const std::string& caller);
    void SetPresence(Presence* presence) { presence_ = presence; }

    // Paths answered on the network thread, without waiting for the store's threads.
    static bool AnswersInline(const HttpRequest& request);

    // What the rate limiter holds: buckets and their bytes.
    std::size_t limiterKeys() const { return limiter_.trackedKeys(); }
    std::size_t limiterBytes() const { return limiter_.trackedBytes(); }

    // The prefix of realtime game nodes.
    static constexpr std::string_view kGamesPrefix = "/db/games/";

  private:
    HttpResponse Route(const HttpRequest& request);
    HttpResponse CallFunction(const HttpRequest& request, const std::string& name);
    // The checks of a function call before it runs (route() limits the address first);
    // its payload. `caller` is the player whose token was verified.
    nlohmann::json CheckedPayload(const HttpRequest& request, const std::string& name);
    void LimitCalls(const std::string& caller, const std::string& name);
    // The response to a call that ended with `error`.
    HttpResponse Failure(const std::string& method, const std::string& path,
                         std::exception_ptr error) const;
    HttpResponse RegisterDevice(const HttpRequest& request);
    HttpResponse SubmitQuestion(const HttpRequest& request);
    HttpResponse GameValue(const HttpRequest& request, const std::string& gameId);
    // Throws ApiError 429 with Retry-After when `key`'s bucket is empty.
    void Limit(const std::string& key, int perMinute);
    // The bucket of a verified player: a token that does not check out never gets
    // one, so made-up tokens cannot grow the table (the address limit holds them).
    void LimitCaller(const std::string& caller, int perMinute, const char* bucket = "token:");
    // The bearer token of the Authorization header, else of the `auth` query
    // parameter (for clients that cannot set headers), as an Authorization value.
    static std::optional<std::string> Credentials(const HttpRequest& request);
    HttpResponse Refusal(const ApiError& e) const;

    GameService& service_;
    RateLimits limits_;
    RateLimiter limiter_;
    QualityRoutes* quality_ = nullptr;
    Presence* presence_ = nullptr;
    const Intake* intake_ = nullptr;
};

const std::string& PrivacyPage();

}  // namespace quizdor::server
