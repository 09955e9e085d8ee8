#include "net/analytics_client.h"

#include "engine/log.h"
#include "net/http_client.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace quizdor::net {

namespace log = eng::log;
using std::chrono::milliseconds;

namespace {
constexpr std::size_t kLoggedKept = 10000;

template <typename It>
std::string ToJson(It begin, It end) {
    nlohmann::json batch = nlohmann::json::array();
    for (It e = begin; e != end; ++e) {
        batch.push_back({{"name", e->name},
                         {"parameter", e->parameter},
                         {"value", e->value},
                         {"time", e->time},
                         {"device", e->device}});
    }
    return batch.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
}  // namespace

struct AnalyticsClient::Impl {
    explicit Impl(AnalyticsOptions o) : options(std::move(o)) {
        while (!options.serverUrl.empty() && options.serverUrl.back() == '/')
            options.serverUrl.pop_back();
    }

    // Each takes the lock itself.
    void Kick();
    void SendNext();
    void Finished(const HttpResponse& response);

    // Under the lock.
    void Trim();
    bool idle() const { return queue.empty() && !sending; }

    AnalyticsOptions options;
    mutable std::mutex mutex;
    std::condition_variable changed;
    Consent consent = Consent::unanswered;
    std::deque<AnalyticsEvent> queue;
    std::vector<AnalyticsEvent> inFlight;  // the batch being sent, older than `queue`
    std::vector<AnalyticsEvent> logged;
    bool sending = false;
    bool kickPosted = false;
    TaskId retryTask = 0;
    milliseconds backoff{0};
    bool overflowing = false;
    bool failing = false;
    std::uint64_t failures = 0;  // batches that came back unsent
    std::uint64_t sent = 0;
    std::uint64_t dropped = 0;

    // What a token answer coming from another thread may still reach: emptied when
    // the client goes.
    struct Life {
        std::mutex mutex;
        Impl* impl = nullptr;
    };
    std::shared_ptr<Life> life = std::make_shared<Life>();

    HttpClient http;  // last: destroyed first, so its worker stops before the state above
};

void AnalyticsClient::Impl::Trim() {
    while (!queue.empty() && queue.size() + inFlight.size() > options.maxQueued) {
        queue.pop_front();
        ++dropped;
        if (!overflowing) {
            overflowing = true;
            log::Warn("analytics: more than {} events wait; the oldest are being dropped",
                      options.maxQueued);
        }
    }
}

void AnalyticsClient::Impl::Kick() {
    {
        std::lock_guard lock(mutex);
        if (kickPosted || sending || retryTask || consent != Consent::accepted || queue.empty())
            return;
        kickPosted = true;
    }
    http.Post(milliseconds(0), [this] { SendNext(); });
}

void AnalyticsClient::Impl::SendNext() {
    HttpRequest request;
    {
        std::lock_guard lock(mutex);
        kickPosted = false;
        if (sending || consent != Consent::accepted || queue.empty()) return;
        const auto count = std::min(queue.size(), options.maxBatch);
        inFlight.assign(std::make_move_iterator(queue.begin()),
                        std::make_move_iterator(queue.begin() + static_cast<long>(count)));
        queue.erase(queue.begin(), queue.begin() + static_cast<long>(count));
        sending = true;
        request.body = ToJson(inFlight.begin(), inFlight.end());
    }
    request.method = "POST";
    request.url = options.serverUrl + "/analytics/events";
    request.headers = {{"Content-Type", "application/json"}};
    request.timeout = options.requestTimeout;
    request.background = true;  // nothing on screen waits for it
    if (!options.token) {
        http.Send(std::move(request), [this](HttpResponse response) { Finished(response); });
        return;
    }
    options.token([life = life, request = std::move(request)](std::optional<std::string> token) {
        std::lock_guard lock(life->mutex);
        Impl* self = life->impl;
        if (!self) return;
        if (!token) {
            // Failed like a batch the server did not take: it waits and goes again.
            self->http.Post(milliseconds(0), [self] {
                HttpResponse none;
                none.error = "no device token yet";
                self->Finished(none);
            });
            return;
        }
        HttpRequest withToken = request;
        withToken.headers.emplace_back("Authorization", "Bearer " + *token);
        self->http.Send(std::move(withToken),
                        [self](HttpResponse response) { self->Finished(response); });
    });
}

void AnalyticsClient::Impl::Finished(const HttpResponse& response) {
    bool more = false;
    {
        std::lock_guard lock(mutex);
        sending = false;
        // A batch the server calls malformed would be refused forever and hold up
        // every later event, so it is dropped; anything else may pass on a retry.
        const bool refused =
            response.error.empty() && (response.status == 400 || response.status == 413);
        if (response.ok() || refused || consent == Consent::declined) {
            if (response.ok()) {
                sent += inFlight.size();
                if (failing) log::Info("analytics: the server takes events again");
                failing = false;
            } else if (refused) {
                log::Warn("analytics: the server refused a batch of {} events (HTTP {}): {}",
                          inFlight.size(), response.status, response.body.substr(0, 200));
            }
            inFlight.clear();
            backoff = milliseconds(0);
            if (queue.size() < options.maxQueued) overflowing = false;
            more = !queue.empty();
        } else {
            queue.insert(queue.begin(), std::make_move_iterator(inFlight.begin()),
                         std::make_move_iterator(inFlight.end()));
            inFlight.clear();
            Trim();
            ++failures;
            backoff =
                backoff.count() == 0 ? options.retryFirst : std::min(backoff * 2, options.retryMax);
            if (!failing) {
                failing = true;
                log::Warn("analytics: sending failed ({}); {} events wait, retrying",
                          response.error.empty() ? "HTTP " + std::to_string(response.status)
                                                 : response.error,
                          queue.size());
            }
            retryTask = http.Post(backoff, [this] {
                {
                    std::lock_guard again(mutex);
                    retryTask = 0;
                }
                SendNext();
            });
        }
    }
    changed.notify_all();
    if (more) SendNext();
}

AnalyticsClient::AnalyticsClient(AnalyticsOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {
    impl_->life->impl = impl_.get();
}

AnalyticsClient::~AnalyticsClient() {
    {
        std::lock_guard lock(impl_->life->mutex);
        impl_->life->impl = nullptr;
    }
    impl_->http.Shutdown();
}

void AnalyticsClient::Log(AnalyticsEvent event) {
    if (event.time == 0) event.time = NowMs();
    {
        std::lock_guard lock(impl_->mutex);
        impl_->logged.push_back(event);
        if (impl_->logged.size() > kLoggedKept) impl_->logged.erase(impl_->logged.begin());
        if (impl_->consent == Consent::declined) return;
        impl_->queue.push_back(std::move(event));
        impl_->Trim();
    }
    impl_->Kick();
}

void AnalyticsClient::SetConsent(Consent consent) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->consent = consent;
        if (consent == Consent::declined) impl_->queue.clear();
    }
    impl_->changed.notify_all();
    impl_->Kick();
}

Consent AnalyticsClient::consent() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->consent;
}

bool AnalyticsClient::Flush(milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::uint64_t failuresBefore = 0;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->consent != Consent::accepted) return impl_->idle();
        failuresBefore = impl_->failures;
        // A batch waiting out its back-off gets one more try now.
        if (impl_->retryTask) {
            impl_->http.CancelTask(impl_->retryTask);
            impl_->retryTask = 0;
        }
    }
    impl_->Kick();
    std::unique_lock lock(impl_->mutex);
    // A try that fails (the server unreachable or refusing) ends the wait: the next one
    // would only come after the back-off.
    impl_->changed.wait_until(lock, deadline,
                              [&] { return impl_->idle() || impl_->failures != failuresBefore; });
    return impl_->idle();
}

std::string AnalyticsClient::StopAndSaveUnsent() {
    impl_->http.Shutdown();
    std::lock_guard lock(impl_->mutex);
    impl_->sending = false;
    impl_->retryTask = 0;
    impl_->kickPosted = false;
    if (impl_->consent == Consent::declined) return "[]";
    std::vector<AnalyticsEvent> unsent = std::move(impl_->inFlight);
    impl_->inFlight.clear();
    unsent.insert(unsent.end(), std::make_move_iterator(impl_->queue.begin()),
                  std::make_move_iterator(impl_->queue.end()));
    impl_->queue.clear();
    return ToJson(unsent.begin(), unsent.end());
}

std::size_t AnalyticsClient::RestoreSaved(std::string_view saved, std::string* problem) {
    const nlohmann::json parsed = nlohmann::json::parse(saved, nullptr, false);
    if (!parsed.is_array()) {
        if (problem) *problem = "the saved events are not a JSON array";
        return 0;
    }
    std::vector<AnalyticsEvent> events;
    std::size_t skipped = 0;
    for (const auto& item : parsed) {
        const auto text = [&](const char* key) -> const std::string* {
            const auto it = item.is_object() ? item.find(key) : item.end();
            return item.is_object() && it != item.end() && it->is_string()
                       ? &it->get_ref<const std::string&>()
                       : nullptr;
        };
        const std::string* name = text("name");
        const std::string* parameter = text("parameter");
        const std::string* value = text("value");
        const std::string* device = text("device");
        const auto time = item.is_object() ? item.find("time") : item.end();
        if (!name || !parameter || !value || !device || time == item.end() ||
            !time->is_number_integer()) {
            ++skipped;
            continue;
        }
        events.push_back({*name, *parameter, *value, time->get<std::int64_t>(), *device});
    }
    if (problem)
        *problem = skipped == 0 ? std::string()
                                : std::to_string(skipped) + " saved entries are not events";
    const std::size_t restored = events.size();
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->consent == Consent::declined) return 0;
        impl_->queue.insert(impl_->queue.begin(), std::make_move_iterator(events.begin()),
                            std::make_move_iterator(events.end()));
        impl_->Trim();
    }
    impl_->Kick();
    return restored;
}

std::vector<AnalyticsEvent> AnalyticsClient::TakeLogged() {
    std::lock_guard lock(impl_->mutex);
    std::vector<AnalyticsEvent> out;
    out.swap(impl_->logged);
    return out;
}

std::size_t AnalyticsClient::Queued() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->queue.size() + impl_->inFlight.size();
}

std::uint64_t AnalyticsClient::Sent() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->sent;
}

std::uint64_t AnalyticsClient::Dropped() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->dropped;
}

bool AnalyticsClient::HasPending() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->sending;
}

}  // namespace quizdor::net
