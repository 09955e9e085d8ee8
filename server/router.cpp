#include "server/router.h"

#include <spdlog/spdlog.h>

#include "server/api_error.h"
#include "server/clock.h"
#include "server/validation.h"

namespace quizdor::server {

namespace {
constexpr std::string_view kFunctionsPrefix = "/functions/";
constexpr std::string_view kSubmissionPath = "/cerebrio/adauga_intrebari.php";

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Media type without parameters, lower case.
std::string mediaType(const HttpRequest& request) {
    auto type = request.header("Content-Type").value_or("");
    type = type.substr(0, type.find(';'));
    while (!type.empty() && type.back() == ' ') type.pop_back();
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type;
}

// HEAD is answered wherever GET is, with the same head and no body.
void requireMethod(const HttpRequest& request, const char* method) {
    const bool get = std::string_view(method) == "GET";
    if (request.method == method || (get && request.method == "HEAD")) return;
    throw ApiError(405, "UNIMPLEMENTED", std::string("this path only answers ") + method)
        .withHeader("Allow", get ? "GET, HEAD" : method);
}

// For messages that quote a client's bytes: printable ASCII as is, the rest as \xNN.
std::string escaped(std::string_view text) {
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

std::string queryParameter(std::string_view query, std::string_view name) {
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

void requireMediaType(const HttpRequest& request, const char* type) {
    if (mediaType(request) != type) {
        throw ApiError(415, "INVALID_ARGUMENT", std::string("the body must be ") + type);
    }
}

nlohmann::json parseJsonBody(const HttpRequest& request) {
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded()) throw ApiError::invalidArgument("the body is not valid JSON");
    return body;
}

bool wantsEventStream(const HttpRequest& request) {
    auto accept = request.header("Accept");
    return accept && accept->find("text/event-stream") != std::string::npos;
}
}  // namespace

Router::Router(GameService& service, RateLimits limits) : service_(service), limits_(limits) {}

bool Router::answersInline(const HttpRequest& request) {
    return request.path == "/healthz";
}

std::optional<std::string> Router::credentials(const HttpRequest& request) {
    if (auto header = request.header("Authorization")) return header;
    // Tokens are hex: nothing in them is percent-escaped.
    auto token = queryParameter(request.query, "auth");
    if (token.empty()) return std::nullopt;
    return "Bearer " + token;
}

void Router::limit(const std::string& key, int perMinute) {
    if (auto wait = limiter_.take(key, perMinute)) {
        throw ApiError::tooManyRequests("too many requests; try again in " + std::to_string(*wait) +
                                        " s")
            .withHeader("Retry-After", std::to_string(*wait));
    }
}

void Router::limitCaller(const std::string& caller, int perMinute, const char* bucket) {
    limit(bucket + caller, perMinute);
}

HttpResponse Router::refusal(const ApiError& e) const {
    HttpResponse response = errorResponse(e.httpStatus(), e.status(), e.what());
    response.headers = e.headers();
    if (e.httpStatus() == 401) response.headers.emplace_back("WWW-Authenticate", "Bearer");
    return response;
}

Router::StreamCheck Router::checkStream(const HttpRequest& request) {
    try {
        limit("address:" + request.remoteAddress, limits_.callsPerAddress);
        auto caller = service_.caller(credentials(request));
        limitCaller(caller, limits_.callsPerToken);
        return {std::nullopt, std::move(caller)};
    } catch (const ApiError& e) {
        return {refusal(e), {}};
    } catch (const std::exception& e) {
        spdlog::error("{} {} failed: {}", escaped(request.method), escaped(request.path), e.what());
        return {errorResponse(500, "INTERNAL", "internal error"), {}};
    }
}

std::shared_ptr<void> Router::followStream(const std::string& gameId, const std::string& caller) {
    if (!presence_ || caller.empty()) return nullptr;
    return presence_->follow(gameId, caller);
}

std::optional<std::string> Router::streamedGameId(const HttpRequest& request) {
    if (request.method != "GET" || !startsWith(request.path, kGamesPrefix) ||
        !wantsEventStream(request)) {
        return std::nullopt;
    }
    auto id = request.path.substr(kGamesPrefix.size());
    if (!isValidGameId(id)) return std::nullopt;
    return id;
}

HttpResponse Router::handle(const HttpRequest& request) {
    try {
        return route(request);
    } catch (...) {
        return failure(request.method, request.path, std::current_exception());
    }
}

HttpResponse Router::failure(const std::string& method, const std::string& path,
                             std::exception_ptr error) const {
    try {
        std::rethrow_exception(error);
    } catch (const ApiError& e) {
        return refusal(e);
    } catch (const std::exception& e) {
        spdlog::error("{} {} failed: {}", escaped(method), escaped(path), e.what());
    } catch (...) {
        spdlog::error("{} {} failed", escaped(method), escaped(path));
    }
    return errorResponse(500, "INTERNAL", "internal error");
}

bool Router::mayHandleWithoutWaiting(const HttpRequest& request) const {
    static const std::string kAnswerPath = std::string(kFunctionsPrefix) + "sendAnswer";
    return request.path == kAnswerPath && request.method == "POST" &&
           service_.answersWithoutWaiting();
}

bool Router::handleWithoutWaiting(const HttpRequest& request,
                                  std::function<void(HttpResponse)> done) {
    if (!mayHandleWithoutWaiting(request)) return false;
    // A token the store would have to check goes the blocking way.
    auto caller = service_.knownCaller(request.header("Authorization"));
    if (!caller) return false;
    try {
        limit("address:" + request.remoteAddress, limits_.callsPerAddress);
        auto data = checkedPayload(request, "sendAnswer");
        limitCalls(*caller, "sendAnswer");
        service_.sendAnswerWithoutWaiting(
            *caller, data,
            [this, method = request.method, path = request.path, done](std::exception_ptr error) {
                done(error ? failure(method, path, error)
                           : jsonResponse(200, nlohmann::json({{"result", nullptr}}).dump()));
            });
    } catch (...) {
        done(failure(request.method, request.path, std::current_exception()));
    }
    return true;
}

HttpResponse Router::route(const HttpRequest& request) {
    const auto& path = request.path;
    if (path == "/healthz") {
        requireMethod(request, "GET");
        // The server's clock, which the game's countdown follows: a client times the
        // round trip and keeps the sample with the shortest.
        return jsonResponse(200, R"({"status":"ok","serverTime":)" + std::to_string(nowMs()) + "}");
    }
    limit("address:" + request.remoteAddress, limits_.callsPerAddress);
    if (startsWith(path, kFunctionsPrefix)) {
        requireMethod(request, "POST");
        return callFunction(request, path.substr(kFunctionsPrefix.size()));
    }
    if (startsWith(path, kGamesPrefix)) {
        requireMethod(request, "GET");
        auto id = path.substr(kGamesPrefix.size());
        if (!isValidGameId(id)) throw ApiError::invalidArgument("not a valid game id");
        return gameValue(request, id);
    }
    if (path == "/auth/device") {
        requireMethod(request, "POST");
        limit("register:" + request.remoteAddress, limits_.registrationsPerAddress);
        return registerDevice(request);
    }
    if (path == kSubmissionPath) {
        requireMethod(request, "POST");
        limit("submit:" + request.remoteAddress, limits_.submissionsPerAddress);
        return submitQuestion(request);
    }
    if (path == "/analytics/events") {
        requireMethod(request, "POST");
        requireMediaType(request, "application/json");
        const auto caller = service_.caller(credentials(request));
        limitCaller(caller, limits_.callsPerToken);
        auto stored = service_.storeAnalytics(caller, request.body);
        return jsonResponse(200, nlohmann::json({{"stored", stored}}).dump());
    }
    if (quality_) {
        // A report counts towards its device's calls, once the token is verified.
        if (path == "/reports")
            limitCaller(service_.caller(request.header("Authorization")), limits_.callsPerToken);
        if (auto response = quality_->handle(request)) return std::move(*response);
    }
    if (path == "/privacy") {
        requireMethod(request, "GET");
        HttpResponse page;
        page.contentType = "text/html; charset=utf-8";
        page.body = privacyPage();
        return page;
    }
    throw ApiError::notFound("no such path");
}

HttpResponse Router::callFunction(const HttpRequest& request, const std::string& name) {
    auto data = checkedPayload(request, name);
    const auto authorization = request.header("Authorization");
    limitCalls(service_.caller(authorization), name);
    auto result = service_.callFunction(name, data, authorization);
    return jsonResponse(200, nlohmann::json({{"result", std::move(result)}}).dump());
}

nlohmann::json Router::checkedPayload(const HttpRequest& request, const std::string& name) {
    requireMediaType(request, "application/json");
    auto body = parseJsonBody(request);
    if (!body.is_object() || !body.contains("data")) {
        throw ApiError::invalidArgument("the body must be an object with the key 'data'");
    }
    if (!isValidUtf8(name) || !GameService::isFunction(name)) {
        throw ApiError::notFound("no function named '" + escaped(name) + "'");
    }
    return std::move(body["data"]);
}

void Router::limitCalls(const std::string& caller, const std::string& name) {
    limitCaller(caller, limits_.callsPerToken);
    if (name == "createGame") limitCaller(caller, limits_.createGamesPerToken, "create:");
}

HttpResponse Router::registerDevice(const HttpRequest& request) {
    requireMediaType(request, "application/json");
    auto token = service_.registerDevice(parseJsonBody(request));
    return jsonResponse(200, nlohmann::json({{"token", token}}).dump());
}

HttpResponse Router::submitQuestion(const HttpRequest& request) {
    requireMediaType(request, "application/x-www-form-urlencoded");
    auto id =
        intake_ ? intake_->accept(request.body, nowMs()) : service_.submitQuestion(request.body);
    return jsonResponse(200, nlohmann::json({{"status", "queued"}, {"id", id}}).dump());
}

HttpResponse Router::gameValue(const HttpRequest& request, const std::string& gameId) {
    limitCaller(service_.caller(credentials(request)), limits_.callsPerToken);
    return jsonResponse(200, service_.gameValue(gameId).dump());
}

}  // namespace quizdor::server
