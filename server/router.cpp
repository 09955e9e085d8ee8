#include "server/router.h"

#include "server/api_error.h"
#include "server/clock.h"
#include "server/validation.h"

#include <spdlog/spdlog.h>

namespace quizdor::server {

namespace {
constexpr std::string_view kFunctionsPrefix = "/functions/";
constexpr std::string_view kSubmissionPath = "/cerebrio/adauga_intrebari.php";

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Media type without parameters, lower case.
std::string MediaType(const HttpRequest& request) {
    auto type = request.Header("Content-Type").value_or("");
    type = type.substr(0, type.find(';'));
    while (!type.empty() && type.back() == ' ') type.pop_back();
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type;
}

// HEAD is answered wherever GET is, with the same head and no body.
void RequireMethod(const HttpRequest& request, const char* method) {
    const bool get = std::string_view(method) == "GET";
    if (request.method == method || (get && request.method == "HEAD")) return;
    throw ApiError(405, "UNIMPLEMENTED", std::string("this path only answers ") + method)
        .WithHeader("Allow", get ? "GET, HEAD" : method);
}

// For messages that quote a client's bytes: printable ASCII as is, the rest as \xNN.
std::string Escaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '\\') {
            out.push_back(c);
        } else {
            out += "\\x";
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 15]);
        }
    }
    return out;
}

std::string QueryParameter(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        auto amp = query.find('&');
        auto pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        auto eq = pair.find('=');
        if (pair.substr(0, eq) == name && eq != std::string_view::npos)
            return std::string(pair.substr(eq + 1));
    }
    return {};
}

void RequireMediaType(const HttpRequest& request, const char* type) {
    if (MediaType(request) != type) {
        throw ApiError(415, "INVALID_ARGUMENT", std::string("the body must be ") + type);
    }
}

nlohmann::json ParseJsonBody(const HttpRequest& request) {
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded()) throw ApiError::InvalidArgument("the body is not valid JSON");
    return body;
}

bool WantsEventStream(const HttpRequest& request) {
    auto accept = request.Header("Accept");
    return accept && accept->find("text/event-stream") != std::string::npos;
}
}  // namespace

Router::Router(GameService& service, RateLimits limits) : service_(service), limits_(limits) {}

bool Router::AnswersInline(const HttpRequest& request) {
    return request.path == "/healthz";
}

std::optional<std::string> Router::Credentials(const HttpRequest& request) {
    if (auto header = request.Header("Authorization")) return header;
    // Tokens are hex: nothing in them is percent-escaped.
    auto token = QueryParameter(request.query, "auth");
    if (token.empty()) return std::nullopt;
    return "Bearer " + token;
}

void Router::Limit(const std::string& key, int perMinute) {
    if (auto wait = limiter_.Take(key, perMinute)) {
        throw ApiError::TooManyRequests("too many requests; try again in " + std::to_string(*wait) +
                                        " s")
            .WithHeader("Retry-After", std::to_string(*wait));
    }
}

void Router::LimitCaller(const std::string& caller, int perMinute, const char* bucket) {
    Limit(bucket + caller, perMinute);
}

HttpResponse Router::Refusal(const ApiError& e) const {
    HttpResponse response = ErrorResponse(e.httpStatus(), e.status(), e.what());
    response.headers = e.headers();
    if (e.httpStatus() == 401) response.headers.emplace_back("WWW-Authenticate", "Bearer");
    return response;
}

Router::StreamCheck Router::CheckStream(const HttpRequest& request) {
    try {
        Limit("address:" + request.remoteAddress, limits_.callsPerAddress);
        auto caller = service_.Caller(Credentials(request));
        LimitCaller(caller, limits_.callsPerToken);
        return {std::nullopt, std::move(caller)};
    } catch (const ApiError& e) {
        return {Refusal(e), {}};
    } catch (const std::exception& e) {
        spdlog::error("{} {} failed: {}", Escaped(request.method), Escaped(request.path), e.what());
        return {ErrorResponse(500, "INTERNAL", "internal error"), {}};
    }
}

std::shared_ptr<void> Router::FollowStream(const std::string& gameId, const std::string& caller) {
    if (!presence_ || caller.empty()) return nullptr;
    return presence_->Follow(gameId, caller);
}

std::optional<std::string> Router::StreamedGameId(const HttpRequest& request) {
    if (request.method != "GET" || !StartsWith(request.path, kGamesPrefix) ||
        !WantsEventStream(request)) {
        return std::nullopt;
    }
    auto id = request.path.substr(kGamesPrefix.size());
    if (!IsValidGameId(id)) return std::nullopt;
    return id;
}

HttpResponse Router::Handle(const HttpRequest& request) {
    try {
        return Route(request);
    } catch (...) {
        return Failure(request.method, request.path, std::current_exception());
    }
}

HttpResponse Router::Failure(const std::string& method, const std::string& path,
                             std::exception_ptr error) const {
    try {
        std::rethrow_exception(error);
    } catch (const ApiError& e) {
        return Refusal(e);
    } catch (const std::exception& e) {
        spdlog::error("{} {} failed: {}", Escaped(method), Escaped(path), e.what());
    } catch (...) {
        spdlog::error("{} {} failed", Escaped(method), Escaped(path));
    }
    return ErrorResponse(500, "INTERNAL", "internal error");
}

bool Router::MayHandleWithoutWaiting(const HttpRequest& request) const {
    static const std::string kAnswerPath = std::string(kFunctionsPrefix) + "sendAnswer";
    return request.path == kAnswerPath && request.method == "POST" &&
           service_.answersWithoutWaiting();
}

bool Router::HandleWithoutWaiting(const HttpRequest& request,
                                  std::function<void(HttpResponse)> done) {
    if (!MayHandleWithoutWaiting(request)) return false;
    // A token the store would have to check goes the blocking way.
    auto caller = service_.KnownCaller(request.Header("Authorization"));
    if (!caller) return false;
    try {
        Limit("address:" + request.remoteAddress, limits_.callsPerAddress);
        auto data = CheckedPayload(request, "sendAnswer");
        LimitCalls(*caller, "sendAnswer");
        service_.SendAnswerWithoutWaiting(
            *caller, data,
            [this, method = request.method, path = request.path, done](std::exception_ptr error) {
                done(error ? Failure(method, path, error)
                           : JsonResponse(200, nlohmann::json({{"result", nullptr}}).dump()));
            });
    } catch (...) {
        done(Failure(request.method, request.path, std::current_exception()));
    }
    return true;
}

HttpResponse Router::Route(const HttpRequest& request) {
    const auto& path = request.path;
    if (path == "/healthz") {
        RequireMethod(request, "GET");
        // The server's clock, which the game's countdown follows: a client times the
        // round trip and keeps the sample with the shortest.
        return JsonResponse(200, R"({"status":"ok","serverTime":)" + std::to_string(NowMs()) + "}");
    }
    Limit("address:" + request.remoteAddress, limits_.callsPerAddress);
    if (StartsWith(path, kFunctionsPrefix)) {
        RequireMethod(request, "POST");
        return CallFunction(request, path.substr(kFunctionsPrefix.size()));
    }
    if (StartsWith(path, kGamesPrefix)) {
        RequireMethod(request, "GET");
        auto id = path.substr(kGamesPrefix.size());
        if (!IsValidGameId(id)) throw ApiError::InvalidArgument("not a valid game id");
        return GameValue(request, id);
    }
    if (path == "/auth/device") {
        RequireMethod(request, "POST");
        Limit("register:" + request.remoteAddress, limits_.registrationsPerAddress);
        return RegisterDevice(request);
    }
    if (path == kSubmissionPath) {
        RequireMethod(request, "POST");
        Limit("submit:" + request.remoteAddress, limits_.submissionsPerAddress);
        return SubmitQuestion(request);
    }
    if (path == "/analytics/events") {
        RequireMethod(request, "POST");
        RequireMediaType(request, "application/json");
        const auto caller = service_.Caller(Credentials(request));
        LimitCaller(caller, limits_.callsPerToken);
        auto stored = service_.StoreAnalytics(caller, request.body);
        return JsonResponse(200, nlohmann::json({{"stored", stored}}).dump());
    }
    if (quality_) {
        // A report counts towards its device's calls, once the token is verified.
        if (path == "/reports")
            LimitCaller(service_.Caller(request.Header("Authorization")), limits_.callsPerToken);
        if (auto response = quality_->Handle(request)) return std::move(*response);
    }
    if (path == "/privacy") {
        RequireMethod(request, "GET");
        HttpResponse page;
        page.contentType = "text/html; charset=utf-8";
        page.body = PrivacyPage();
        return page;
    }
    throw ApiError::NotFound("no such path");
}

HttpResponse Router::CallFunction(const HttpRequest& request, const std::string& name) {
    auto data = CheckedPayload(request, name);
    const auto authorization = request.Header("Authorization");
    LimitCalls(service_.Caller(authorization), name);
    auto result = service_.CallFunction(name, data, authorization);
    return JsonResponse(200, nlohmann::json({{"result", std::move(result)}}).dump());
}

nlohmann::json Router::CheckedPayload(const HttpRequest& request, const std::string& name) {
    RequireMediaType(request, "application/json");
    auto body = ParseJsonBody(request);
    if (!body.is_object() || !body.contains("data")) {
        throw ApiError::InvalidArgument("the body must be an object with the key 'data'");
    }
    if (!IsValidUtf8(name) || !GameService::IsFunction(name)) {
        throw ApiError::NotFound("no function named '" + Escaped(name) + "'");
    }
    return std::move(body["data"]);
}

void Router::LimitCalls(const std::string& caller, const std::string& name) {
    LimitCaller(caller, limits_.callsPerToken);
    if (name == "createGame") LimitCaller(caller, limits_.createGamesPerToken, "create:");
}

HttpResponse Router::RegisterDevice(const HttpRequest& request) {
    RequireMediaType(request, "application/json");
    auto token = service_.RegisterDevice(ParseJsonBody(request));
    return JsonResponse(200, nlohmann::json({{"token", token}}).dump());
}

HttpResponse Router::SubmitQuestion(const HttpRequest& request) {
    RequireMediaType(request, "application/x-www-form-urlencoded");
    auto id =
        intake_ ? intake_->Accept(request.body, NowMs()) : service_.SubmitQuestion(request.body);
    return JsonResponse(200, nlohmann::json({{"status", "queued"}, {"id", id}}).dump());
}

HttpResponse Router::GameValue(const HttpRequest& request, const std::string& gameId) {
    LimitCaller(service_.Caller(Credentials(request)), limits_.callsPerToken);
    return JsonResponse(200, service_.GameValue(gameId).dump());
}

}  // namespace quizdor::server
