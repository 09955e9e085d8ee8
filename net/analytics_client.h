#pragma once
// Sends analytics events to quizdor-server (POST /analytics/events, a JSON array of at
// most 500 events) from a worker thread, so logging an event never waits on the
// network. Events wait in a bounded queue while the server is unreachable or answers
// an error, and until the player has answered the consent question.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quizdor::net {

struct AnalyticsEvent {
    std::string name;
    std::string parameter;
    std::string value;
    std::int64_t time = 0;  // milliseconds since the Unix epoch; 0: the time of Log()
    std::string device;
};

enum class Consent { unanswered, accepted, declined };

struct AnalyticsOptions {
    std::string serverUrl;         // base address; events go to <serverUrl>/analytics/events
    std::size_t maxQueued = 1000;  // past it the oldest waiting event is dropped
    std::size_t maxBatch = 500;
    std::chrono::milliseconds retryFirst{1000};  // doubles after each failed batch
    std::chrono::milliseconds retryMax{60000};
    std::chrono::milliseconds requestTimeout{15000};
    // The device token each batch is sent with (the server takes no batch without
    // one): called before each batch, it answers through the callback, from any
    // thread; nullopt, and the batch waits out a back-off. Unset: batches go without.
    using TokenAnswer = std::function<void(std::optional<std::string>)>;
    std::function<void(TokenAnswer)> token;
};

class AnalyticsClient {
  public:
    explicit AnalyticsClient(AnalyticsOptions options);
    // Drops what has not been sent (call Flush first to try).
    ~AnalyticsClient();
    AnalyticsClient(const AnalyticsClient&) = delete;
    AnalyticsClient& operator=(const AnalyticsClient&) = delete;

    // From any thread. Recorded for TakeLogged() whatever the consent; queued unless
    // consent was declined.
    void Log(AnalyticsEvent event);

    // Unanswered (the start): events are held. Accepted: held and later events are
    // sent. Declined: held events are dropped, and so is every later one.
    void SetConsent(Consent consent);
    Consent consent() const;

    // Tries to send what waits and blocks until it is sent, a try fails, or `limit` has
    // passed. True when nothing is left waiting. Meant for quitting.
    bool Flush(std::chrono::milliseconds limit = std::chrono::seconds(2));

    // For quitting: stops sending at once (a request in flight is abandoned, so a batch
    // the server took without its answer arriving is sent again later) and returns the
    // events not known to be sent, oldest first, as a JSON array for the next start.
    // Nothing is sent after it. "[]" when nothing waits or consent was declined.
    std::string StopAndSaveUnsent();
    // Puts events saved by StopAndSaveUnsent before every event logged since, as if
    // they had waited all along. Entries that are not such events are skipped; text
    // that is not a JSON array restores nothing. Returns how many were restored, and
    // says in `problem` what was wrong, if anything.
    std::size_t RestoreSaved(std::string_view saved, std::string* problem = nullptr);

    // Events logged since the last call, oldest first (the newest 10,000 at most),
    // sent or not.
    std::vector<AnalyticsEvent> TakeLogged();

    std::size_t Queued() const;     // waiting or in flight
    std::uint64_t Sent() const;     // accepted by the server
    std::uint64_t Dropped() const;  // lost to the queue's bound
    bool HasPending() const;        // a batch is in flight

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quizdor::net
