#include "net/analytics_client.h"

#include "engine/log.h"
#include "net/http_client.h"
#include "tests/net/loopback_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

namespace quizdor::net {
namespace {

using namespace std::chrono_literals;
using test::LoopbackReply;
using test::LoopbackRequest;
using test::LoopbackServer;
using Clock = std::chrono::steady_clock;

// The analytics endpoint: answers `status` (hangs when `hang`), records each batch's
// event values.
struct Endpoint {
    std::atomic<int> status{200};
    std::atomic<bool> hang{false};
    std::atomic<int> failFirst{0};  // answer 503 to this many batches first
    std::mutex mutex;
    std::vector<std::vector<std::string>> batches;  // accepted batches' "value" fields
    std::vector<nlohmann::json> bodies;
    std::vector<std::string> authorizations;  // of each accepted batch

    LoopbackServer server{[this](const LoopbackRequest& r) { return Answer(r); }};

    LoopbackReply Answer(const LoopbackRequest& r) {
        LoopbackReply reply;
        reply.hang = hang;
        if (failFirst > 0) {
            --failFirst;
            reply.status = 503;
            return reply;
        }
        reply.status = status;
        if (r.target != "/analytics/events" || r.Header("content-type") != "application/json") {
            reply.status = 404;
            return reply;
        }
        if (reply.status == 200 && !reply.hang) {
            auto body = nlohmann::json::parse(r.body);
            std::vector<std::string> values;
            for (const auto& e : body) values.push_back(e.at("value").get<std::string>());
            std::lock_guard lock(mutex);
            batches.push_back(std::move(values));
            bodies.push_back(std::move(body));
            authorizations.push_back(r.Header("authorization"));
        }
        return reply;
    }

    std::vector<std::string> Received() {
        std::lock_guard lock(mutex);
        std::vector<std::string> all;
        for (const auto& b : batches) all.insert(all.end(), b.begin(), b.end());
        return all;
    }

    bool WaitForEvents(std::size_t count, std::chrono::milliseconds timeout = 10s) {
        auto until = Clock::now() + timeout;
        while (Received().size() < count) {
            if (Clock::now() > until) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
};

AnalyticsOptions FastRetries(const Endpoint& endpoint) {
    AnalyticsOptions options;
    options.serverUrl = endpoint.server.url();
    options.retryFirst = 30ms;
    options.retryMax = 120ms;
    return options;
}

AnalyticsEvent Event(int i) {
    return {"SceneLoaded", "scene", "e" + std::to_string(i), 0, "device-1"};
}

std::vector<std::string> Values(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back("e" + std::to_string(i));
    return out;
}

// Log lines containing `text` since the last call.
std::size_t LinesWith(const std::string& text) {
    std::size_t n = 0;
    for (const auto& line : eng::log::TakeRecent()) n += line.find(text) != std::string::npos;
    return n;
}

// The server takes no batch without the device's token: each batch asks for it, and
// one that finds none yet waits and goes again.
TEST(AnalyticsClient, EachBatchCarriesTheDeviceTokenAndWaitsWhileThereIsNone) {
    Endpoint endpoint;
    auto options = FastRetries(endpoint);
    auto asked = std::make_shared<std::atomic<int>>(0);
    options.token = [asked](AnalyticsOptions::TokenAnswer answer) {
        // Answered from a thread of its own, as the cloud client's worker does.
        std::thread([asked, answer = std::move(answer)] {
            answer(++*asked <= 2 ? std::nullopt : std::optional<std::string>("secret-1"));
        }).detach();
    };
    AnalyticsClient client(options);
    client.SetConsent(Consent::accepted);
    for (int i = 0; i < 3; ++i) client.Log(Event(i));
    ASSERT_TRUE(endpoint.WaitForEvents(3));
    EXPECT_EQ(endpoint.Received(), Values(0, 3));
    EXPECT_GE(asked->load(), 3);
    std::lock_guard lock(endpoint.mutex);
    for (const auto& authorization : endpoint.authorizations)
        EXPECT_EQ(authorization, "Bearer secret-1");
}

TEST(AnalyticsClient, SendsEveryEventOnceInOrderInBatchesOfAtMost500) {
    Endpoint endpoint;
    AnalyticsClient client(FastRetries(endpoint));
    client.SetConsent(Consent::accepted);
    for (int i = 0; i < 900; ++i) client.Log(Event(i));
    EXPECT_TRUE(client.Flush(10s));
    EXPECT_EQ(endpoint.Received(), Values(0, 900));
    std::lock_guard lock(endpoint.mutex);
    for (const auto& b : endpoint.batches) EXPECT_LE(b.size(), 500u);
    const auto& first = endpoint.bodies.front().front();
    EXPECT_EQ(first.at("name"), "SceneLoaded");
    EXPECT_EQ(first.at("parameter"), "scene");
    EXPECT_EQ(first.at("device"), "device-1");
    EXPECT_GT(first.at("time").get<std::int64_t>(), 1'600'000'000'000);  // filled in, in ms
    EXPECT_EQ(client.Sent(), 900u);
    EXPECT_EQ(client.Queued(), 0u);
}

TEST(AnalyticsClient, EventsWaitWhileTheServerIsDownOrFailingAndNoneIsLost) {
    eng::log::TakeRecent();
    Endpoint endpoint;
    endpoint.server.Stop();
    AnalyticsClient client(FastRetries(endpoint));
    client.SetConsent(Consent::accepted);
    for (int i = 0; i < 10; ++i) client.Log(Event(i));
    std::this_thread::sleep_for(400ms);  // several failed tries
    EXPECT_EQ(client.Queued(), 10u);
    EXPECT_EQ(LinesWith("analytics: sending failed"), 1u) << "one warning per outage";

    endpoint.failFirst = 3;  // back, but failing for a while
    endpoint.server.Start();
    for (int i = 10; i < 20; ++i) client.Log(Event(i));
    ASSERT_TRUE(endpoint.WaitForEvents(20));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(endpoint.Received(), Values(0, 20));
    EXPECT_EQ(client.Dropped(), 0u);
}

TEST(AnalyticsClient, WhatAStopLeavesUnsentIsRestoredFirstAndSentOnce) {
    Endpoint endpoint;
    std::string saved;
    {
        endpoint.hang = true;  // the first batch is in flight when the client stops
        AnalyticsClient client(FastRetries(endpoint));
        client.SetConsent(Consent::accepted);
        for (int i = 0; i < 5; ++i) client.Log(Event(i));
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(client.HasPending());
        for (int i = 5; i < 8; ++i) client.Log(Event(i));
        saved = client.StopAndSaveUnsent();
        client.Log(Event(99));  // after the stop: never sent
        std::this_thread::sleep_for(50ms);
    }
    endpoint.hang = false;
    AnalyticsClient next(FastRetries(endpoint));
    next.Log(Event(8));  // logged by the next run before the saved events are read
    std::string problem;
    EXPECT_EQ(next.RestoreSaved(saved, &problem), 8u);
    EXPECT_EQ(problem, "");
    next.SetConsent(Consent::accepted);
    ASSERT_TRUE(next.Flush(10s));
    EXPECT_EQ(endpoint.Received(), Values(0, 9)) << "in order, each once, with the stop's";
    std::lock_guard lock(endpoint.mutex);
    EXPECT_EQ(endpoint.bodies.front().front().at("device"), "device-1");
    EXPECT_GT(endpoint.bodies.front().front().at("time").get<std::int64_t>(), 1'600'000'000'000);
}

TEST(AnalyticsClient, SavedEventsAreDroppedOnDeclineAndBadSavesRestoreOnlyEvents) {
    Endpoint endpoint;
    {
        AnalyticsClient client(FastRetries(endpoint));
        client.Log(Event(1));
        client.SetConsent(Consent::declined);
        EXPECT_EQ(client.StopAndSaveUnsent(), "[]");
    }
    const std::string good =
        R"({"name":"SceneLoaded","parameter":"scene","value":"ok","time":5,"device":"d"})";
    struct Case {
        const char* saved;
        std::size_t restored;
        const char* problem;  // part of the message, "" for none
    };
    const std::string mixed = "[" + good + R"(, 7, {"name":"x"}, {"name":"a","parameter":"b",)" +
                              R"("value":"c","time":"late","device":"d"}])";
    const Case cases[] = {
        {"", 0, "not a JSON array"},
        {"{}", 0, "not a JSON array"},
        {"[", 0, "not a JSON array"},
        {"[]", 0, ""},
        {mixed.c_str(), 1, "3 saved entries are not events"},
    };
    for (const Case& c : cases) {
        AnalyticsClient client(FastRetries(endpoint));
        std::string problem;
        EXPECT_EQ(client.RestoreSaved(c.saved, &problem), c.restored) << c.saved;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.saved << ": " << problem;
        EXPECT_EQ(client.Queued(), c.restored) << c.saved;
    }
}

TEST(AnalyticsClient, AMalformedBatchIsDroppedSoItCannotBlockTheRest) {
    Endpoint endpoint;
    endpoint.status = 400;
    AnalyticsClient client(FastRetries(endpoint));
    client.SetConsent(Consent::accepted);
    client.Log(Event(0));
    EXPECT_TRUE(client.Flush(5s));
    endpoint.status = 200;
    client.Log(Event(1));
    EXPECT_TRUE(client.Flush(5s));
    EXPECT_EQ(endpoint.Received(), Values(1, 2));
}

TEST(AnalyticsClient, OverflowDropsTheOldestAndWarnsOncePerEpisode) {
    eng::log::TakeRecent();
    Endpoint endpoint;
    AnalyticsClient client(FastRetries(endpoint));
    for (int i = 0; i < 1005; ++i) client.Log(Event(i));  // held: consent unanswered
    EXPECT_EQ(client.Queued(), 1000u);
    EXPECT_EQ(client.Dropped(), 5u);
    EXPECT_EQ(LinesWith("oldest are being dropped"), 1u);

    client.SetConsent(Consent::accepted);
    EXPECT_TRUE(client.Flush(10s));
    EXPECT_EQ(endpoint.Received(), Values(5, 1005));

    // A second episode warns again.
    endpoint.server.Stop();
    for (int i = 0; i < 1002; ++i) client.Log(Event(i));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(client.Queued(), 1000u);
    EXPECT_EQ(client.Dropped(), 7u);
    EXPECT_EQ(LinesWith("oldest are being dropped"), 1u);
}

TEST(AnalyticsClient, ConsentHoldsThenSendsOrDropsForGood) {
    for (Consent answer : {Consent::accepted, Consent::declined}) {
        SCOPED_TRACE(answer == Consent::accepted ? "accepted" : "declined");
        Endpoint endpoint;
        AnalyticsClient client(FastRetries(endpoint));
        client.Log(Event(0));
        client.Log(Event(1));
        std::this_thread::sleep_for(200ms);
        EXPECT_TRUE(endpoint.server.requests().empty()) << "sent before consent was answered";
        EXPECT_EQ(client.Queued(), 2u);

        client.SetConsent(answer);
        client.Log(Event(2));
        client.Flush(5s);
        std::this_thread::sleep_for(100ms);
        if (answer == Consent::accepted) {
            EXPECT_EQ(endpoint.Received(), Values(0, 3));
        } else {
            EXPECT_TRUE(endpoint.server.requests().empty());
            EXPECT_EQ(client.Queued(), 0u);
        }
        // Logged events are reported whether or not they were sent.
        auto logged = client.TakeLogged();
        ASSERT_EQ(logged.size(), 3u);
        EXPECT_EQ(logged[2].value, "e2");
        EXPECT_TRUE(client.TakeLogged().empty());
    }
}

TEST(AnalyticsClient, FlushWaitsNoLongerThanItsBound) {
    Endpoint endpoint;
    endpoint.hang = true;
    auto client = std::make_unique<AnalyticsClient>(FastRetries(endpoint));
    client->SetConsent(Consent::accepted);
    client->Log(Event(0));
    ASSERT_TRUE(endpoint.server.WaitForRequests(1, 5s));
    EXPECT_TRUE(client->HasPending());
    EXPECT_FALSE(AnyNetworkPending()) << "analytics must not hold up settling";

    auto start = Clock::now();
    EXPECT_FALSE(client->Flush());  // the quitting game's call: 2 s by default
    auto waited = Clock::now() - start;
    EXPECT_GE(waited, 1900ms);
    EXPECT_LT(waited, 3s);

    // Nor does a server that is down hold it up past the bound, and quitting then
    // takes no time.
    endpoint.server.Stop();
    start = Clock::now();
    EXPECT_FALSE(client->Flush(300ms));
    client.reset();
    EXPECT_LT(Clock::now() - start, 1500ms);
}

}  // namespace
}  // namespace quizdor::net
