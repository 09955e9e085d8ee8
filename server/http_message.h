#pragma once
// Plain request and response types, so that request handling never sees Beast.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quizdor::server {

struct HttpRequest {
    std::string method;  // upper case, as sent
    std::string path;    // target without the query string
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string remoteAddress;  // the client's IP address, for per-address limits

    // Case-insensitive header lookup; the first occurrence wins.
    std::optional<std::string> Header(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // extra headers
};

HttpResponse JsonResponse(int status, std::string body);
HttpResponse ErrorResponse(int status, const std::string& statusWord, const std::string& message);

}  // namespace quizdor::server
