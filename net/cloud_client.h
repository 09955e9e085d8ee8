#pragma once
// The client of quizdor-server's online API: callable functions, realtime nodes as
// event streams, and the start-up health check. Everything completes on the client's
// own worker thread; callers move outcomes to the main thread themselves.
//
// Identity: on first use the device registers (POST /auth/device) and keeps the
// token in <dataFolder>/cloud_token, readable by the user only; every request sends it
// as a bearer token. A refused token (401) registers again once and retries once.

#include "net/value.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quizdor::net {

struct CloudOptions {
    std::string serverUrl;  // "http://127.0.0.1:8731"; a trailing slash is ignored
    std::filesystem::path dataFolder;
    std::string deviceId;
    std::chrono::milliseconds callTimeout{15000};
    // A stream that brings no event (keep-alives count) for this long is taken as lost.
    std::chrono::milliseconds streamIdleTimeout{40000};
    std::chrono::milliseconds reconnectFirst{500};
    std::chrono::milliseconds reconnectMax{10000};
};

struct CallOutcome {
    bool ok = false;
    // On success: a text result as its contents, any other value as its JSON text;
    // nullopt when the result is null.
    std::optional<std::string> result;
    // On failure: the server's error message, or what went wrong on the way.
    std::string error;
    std::string status;  // the error's status word ("INVALID_ARGUMENT", ...)
    int httpStatus = 0;  // 0 when no answer arrived
    // Registering answered that this device id is taken: an operator must free it
    // (quizdor-server devices reset ID) before this device can play online.
    bool mustReregister = false;
};

// What a plain request (Request below) brought back: the server's answer as it is.
struct RequestOutcome {
    int httpStatus = 0;  // 0 when no answer arrived
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // names as sent
    // Why no answer arrived (transport failure, timeout, no device token); empty with one.
    std::string error;
    bool mustReregister = false;  // as in CallOutcome
    bool answered() const { return httpStatus != 0 && error.empty(); }
    // First header of that name, case-insensitive.
    std::optional<std::string> Header(const std::string& name) const;
};

struct HealthStatus {
    bool available = false;
    // "available", "unreachable", "timed out", or "unhealthy (HTTP <code>)".
    std::string status;
    std::string detail;  // the transport's own message, when there is one
};

// One reading of the server's clock: local wall-clock ms when the request left and
// when its answer came, and the server's ms in between.
struct ClockSample {
    std::int64_t sentMs = 0;
    std::int64_t serverMs = 0;
    std::int64_t receivedMs = 0;
};

namespace detail {
struct ListenerState;
struct CloudImpl;
}  // namespace detail

// Owns one listener; removing it (or destroying the handle) guarantees that no
// callback of that listener starts after Remove() returns. Removing from inside one
// of its own callbacks is allowed.
class ListenerHandle {
  public:
    ListenerHandle() = default;
    ListenerHandle(ListenerHandle&&) noexcept = default;
    ListenerHandle& operator=(ListenerHandle&& other) noexcept;
    ListenerHandle(const ListenerHandle&) = delete;
    ListenerHandle& operator=(const ListenerHandle&) = delete;
    ~ListenerHandle() { Remove(); }

    void Remove();
    explicit operator bool() const { return state_ != nullptr; }
    // Whether the stream is open and has delivered bytes since it last connected.
    bool Connected() const;

  private:
    friend class CloudClient;
    ListenerHandle(std::shared_ptr<detail::ListenerState> state,
                   std::weak_ptr<detail::CloudImpl> client)
        : state_(std::move(state)), client_(std::move(client)) {}
    std::shared_ptr<detail::ListenerState> state_;
    std::weak_ptr<detail::CloudImpl> client_;
};

class CloudClient {
  public:
    static constexpr const char* kTokenFileName = "cloud_token";

    explicit CloudClient(CloudOptions options);
    // Shutdown().
    ~CloudClient();
    CloudClient(const CloudClient&) = delete;
    CloudClient& operator=(const CloudClient&) = delete;

    // POST /functions/<name> with {"data": payload or null}. `done` runs once on the
    // worker thread (never after Shutdown()).
    void CallFunction(std::string name, std::optional<Value> payload,
                      std::function<void(CallOutcome)> done);

    // `method` `path` ("/reports") with `body` (JSON when not empty) plus `headers`, and
    // the device's token unless `withToken` is false; a refused token registers again
    // and retries once, as for calls. `done` runs once on the worker thread (never
    // after Shutdown()).
    void Request(std::string method, std::string path, std::string body,
                 std::vector<std::pair<std::string, std::string>> headers,
                 std::function<void(RequestOutcome)> done, bool withToken = true);

    // Runs `task` on the worker thread after `delay` (dropped at Shutdown()).
    void After(std::chrono::milliseconds delay, std::function<void()> task);

    // Follows the node at `path` ("games/<id>"): `onValue` gets the node's whole value
    // after every change; `onError` each lost connection or unusable event (the
    // listener keeps reconnecting with back-off) and a refusal that ends it.
    ListenerHandle Listen(std::string path, std::function<void(const Value&)> onValue,
                          std::function<void(const std::string&)> onError);

    // GET /healthz.
    void CheckHealth(std::function<void(HealthStatus)> done);
    // GET /healthz, timed: `done` gets the sample, or nothing when no usable answer came.
    void SampleClock(std::function<void(std::optional<ClockSample>)> done);

    // The device's token, for other clients of the same server (analytics): `done`
    // gets it on the worker thread, after registering the device when it has none
    // yet; nullopt when registering failed. Never called after Shutdown().
    void WithToken(std::function<void(std::optional<std::string>)> done);

    // Whether the last function call's outcome said that the server knows this device
    // under another token (an operator must free it before it can play online); set
    // before that call's `done` runs. Any thread.
    bool MustReregister() const;

    // A call or health check has been started and its callback has not returned yet.
    // Open streams do not count.
    bool HasPending() const;
    bool OnWorkerThread() const;
    // Drops what is pending and joins the worker; no callback runs after it returns.
    void Shutdown();

  private:
    std::shared_ptr<detail::CloudImpl> impl_;
};

}  // namespace quizdor::net
