#pragma once
// The one HTTP client of the server tests and the load test, on Boost.Beast. The
// coroutine client serves the load test's thousands of connections; the blocking
// client wraps it with a deadline on every call for the tests.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quizdor::test {

using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpResult {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    nlohmann::json json() const { return nlohmann::json::parse(body); }
};

struct SseEvent {
    std::string event;
    std::optional<std::int64_t> id;
    std::string data;
};

// One event block (without its blank line) in the text/event-stream format.
SseEvent ParseEvent(std::string_view block);

// What a client following a node's event stream holds: a put replaces the value, a
// patch sets the top-level members it carries (null removes one). A put's null
// members count as absent too, so the value after patches is the value a fresh put
// gives.
class FollowedNode {
  public:
    // True for a put or a patch (the value is then the node at `version`), false for any
    // other event. Throws std::runtime_error on a change it cannot apply.
    bool Apply(const SseEvent& e);
    const nlohmann::json& value() const { return value_; }
    std::optional<std::int64_t> version() const { return version_; }
    // `node` as a client following its stream holds it.
    static nlohmann::json Followed(const nlohmann::json& node);

  private:
    nlohmann::json value_;
    std::optional<std::int64_t> version_;
};

// One connection to 127.0.0.1. Calls run one at a time.
class AsyncClient {
  public:
    explicit AsyncClient(boost::asio::any_io_executor executor);
    ~AsyncClient();
    AsyncClient(const AsyncClient&) = delete;
    AsyncClient& operator=(const AsyncClient&) = delete;

    boost::asio::awaitable<bool> Connect(std::uint16_t port);
    // One request on the kept-alive connection (`keepAlive` false asks the server to
    // close after answering).
    boost::asio::awaitable<HttpResult> Request(std::string method, std::string target,
                                               Headers headers = {}, std::string body = {},
                                               bool keepAlive = true);
    // Asks for the event stream at `target` and reads the response head; the events
    // follow through nextEvent().
    boost::asio::awaitable<HttpResult> OpenStream(std::string target, Headers headers = {});
    // The next event of an open stream; throws when the server closes it.
    boost::asio::awaitable<SseEvent> NextEvent();
    // Reads until the server closes; true then, false on any other error.
    boost::asio::awaitable<bool> WaitForClose();
    // Ends the call in progress (it completes with operation_aborted); nothing read
    // so far is lost.
    void Cancel();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The blocking form with a deadline on each call.
class HttpClient {
  public:
    explicit HttpClient(std::uint16_t port, std::chrono::milliseconds timeout = 5s);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Throws when no answer comes in time.
    HttpResult Request(const std::string& method, const std::string& target,
                       const Headers& headers = {}, const std::string& body = {},
                       std::chrono::milliseconds timeout = 5s);
    HttpResult OpenStream(const std::string& target, const Headers& headers = {},
                          std::chrono::milliseconds timeout = 5s);
    // Nothing when no event arrives in time; throws when the server closed.
    std::optional<SseEvent> NextEvent(std::chrono::milliseconds timeout = 5s);
    bool ClosedWithin(std::chrono::milliseconds timeout);

  private:
    boost::asio::io_context ioc_;
    std::unique_ptr<AsyncClient> client_;
};

// One request on a connection of its own, closed afterwards.
HttpResult Request(std::uint16_t port, const std::string& method, const std::string& target,
                   const Headers& headers = {}, const std::string& body = {});

}  // namespace quizdor::test
