#include "server/http_message.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace quizdor::server {

namespace {
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

std::optional<std::string> HttpRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualsIgnoreCase(key, name)) return value;
    }
    return std::nullopt;
}

HttpResponse JsonResponse(int status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

HttpResponse ErrorResponse(int status, const std::string& statusWord, const std::string& message) {
    nlohmann::json body = {{"error", {{"status", statusWord}, {"message", message}}}};
    // A message quoting what a client sent must not fail on bytes that are not UTF-8.
    return JsonResponse(status,
                        body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace quizdor::server
