#pragma once
// An HTTP client that runs every request on one worker thread of its own (libcurl's
// multi interface), so the frame loop never waits on the network. Completion
// callbacks and posted tasks run on that worker thread: game code hands results to the
// main thread through its own queues.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quizdor::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::string body;
    // Whole request, connecting included; reaching it is an error. Zero: no limit
    // (event streams, which watch their own liveness).
    std::chrono::milliseconds timeout{15000};
    // Bodies larger than this end the request with an error.
    std::size_t maxResponseBytes = 16u << 20;
    // With a 2xx status, body bytes go here as they arrive instead of into the
    // response; returning false ends the request. Runs on the worker thread.
    std::function<bool(std::string_view chunk)> onData;
    // Background requests (event streams, analytics) are left out of HasPending().
    bool background = false;
};

struct HttpResponse {
    int status = 0;     // 0 when no response arrived
    std::string error;  // transport failure or timeout; empty when a response arrived
    bool timedOut = false;
    std::string body;
    Headers headers;  // names as sent

    bool ok() const { return error.empty() && status >= 200 && status < 300; }
    // First header of that name, case-insensitive.
    std::optional<std::string> Header(std::string_view name) const;
};

using RequestId = std::uint64_t;
using TaskId = std::uint64_t;

// Loads libcurl and starts it, once (later calls return at once; a failure throws).
// Each client's worker thread calls it before its first request.
void InitNetworking();

// While held, the clients' workers wait before starting the network (requests and tasks
// queue meanwhile): the window holds it until its first frame is on screen, so loading
// libcurl and TLS does not compete with opening the window. Shutdown ends the wait.
void HoldNetworkStart();
void ReleaseNetworkStart();

class HttpClient {
  public:
    using Callback = std::function<void(HttpResponse)>;

    HttpClient();
    // Shutdown().
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // From any thread, the worker included. `done` runs once on the worker thread,
    // unless the request is cancelled or the client shuts down first. After
    // Shutdown() it returns 0 and `done` never runs.
    RequestId Send(HttpRequest request, Callback done);
    // Ends a request without running its callback (if it has not started running).
    void Cancel(RequestId id);

    // Runs `task` on the worker thread after `delay`; cancelled tasks and those still
    // waiting at shutdown never run.
    TaskId Post(std::chrono::milliseconds delay, std::function<void()> task);
    void CancelTask(TaskId id);

    // Whether a request that is not background is sent and its callback has not yet
    // returned (so an outcome is never between "pending" and a caller's queue).
    bool HasPending() const { return foreground_.load() > 0; }
    bool OnWorkerThread() const;

    // Drops pending requests and tasks and joins the worker. No callback or task runs
    // after it returns. Called from a callback it only stops the loop (the worker
    // cannot join itself); the destructor, run elsewhere, then joins.
    void Shutdown();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::atomic<int> foreground_{0};
};

// Whether any client of the process has a request or call pending in the sense of
// HasPending(): what the automation's `settle` waits on. Analytics and streams never count.
bool AnyNetworkPending();

namespace detail {
// Clients that count pending work of their own (calls waiting for a token) add it here.
void AdjustNetworkPending(int delta);
}  // namespace detail

// RFC 3986 percent-encoding (everything but ALPHA DIGIT - . _ ~, in upper-case hex).
// Suits mailto: links (RFC 6068) and form fields.
std::string PercentEncode(std::string_view text);
// application/x-www-form-urlencoded: the fields in the order given, values untrimmed.
std::string FormBody(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace quizdor::net
