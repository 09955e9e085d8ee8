#pragma once
// The error every request handler raises for a refused call: an HTTP status plus the
// status word and message that go into the {"error": {...}} body.
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quizdor::server {

class ApiError : public std::runtime_error {
  public:
    ApiError(int httpStatus, std::string status, const std::string& message)
        : std::runtime_error(message), httpStatus_(httpStatus), status_(std::move(status)) {}

    int httpStatus() const { return httpStatus_; }
    const std::string& status() const { return status_; }
    // Extra response headers the refusal needs (Allow, Retry-After).
    const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
    ApiError&& WithHeader(std::string name, std::string value) && {
        headers_.emplace_back(std::move(name), std::move(value));
        return std::move(*this);
    }

    static ApiError InvalidArgument(const std::string& m) { return {400, "INVALID_ARGUMENT", m}; }
    static ApiError Unauthenticated(const std::string& m) { return {401, "UNAUTHENTICATED", m}; }
    static ApiError PermissionDenied(const std::string& m) { return {403, "PERMISSION_DENIED", m}; }
    static ApiError NotFound(const std::string& m) { return {404, "NOT_FOUND", m}; }
    static ApiError AlreadyExists(const std::string& m) { return {409, "ALREADY_EXISTS", m}; }
    static ApiError TooManyRequests(const std::string& m) { return {429, "RESOURCE_EXHAUSTED", m}; }
    static ApiError FailedPrecondition(const std::string& m) {
        return {409, "FAILED_PRECONDITION", m};
    }

  private:
    int httpStatus_;
    std::string status_;
    std::vector<std::pair<std::string, std::string>> headers_;
};

}  // namespace quizdor::server
