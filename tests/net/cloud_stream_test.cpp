// The cloud client's stream handling against scripted event streams: what a real
// server rarely sends (patches, broken events) and the reconnection timing.
#include "net/cloud_client.h"
#include "net/http_client.h"
#include "tests/net/loopback_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

namespace quizdor::net {
namespace {

using namespace std::chrono_literals;
using test::LoopbackReply;
using test::LoopbackRequest;
using test::LoopbackServer;
using Clock = std::chrono::steady_clock;

LoopbackReply Registered() {
    LoopbackReply reply;
    reply.body = R"({"token":"secret-1"})";
    return reply;
}

LoopbackReply Stream(std::vector<std::string> events) {
    LoopbackReply reply;
    reply.contentType = "text/event-stream";
    for (auto& e : events) reply.chunks.emplace_back(10ms, std::move(e));
    return reply;
}

struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> values;  // as JSON text
    std::vector<std::string> errors;

    bool WaitFor(std::size_t valueCount, std::size_t errorCount) {
        std::unique_lock lock(mutex);
        return changed.wait_for(
            lock, 10s, [&] { return values.size() >= valueCount && errors.size() >= errorCount; });
    }
};

CloudOptions FastOptions(const LoopbackServer& server) {
    CloudOptions o;
    o.serverUrl = server.url();
    o.dataFolder = test::NewTempFolder("quizdor-cloud-stream");
    o.deviceId = "dev-s";
    o.reconnectFirst = 100ms;
    o.reconnectMax = 400ms;
    return o;
}

TEST(CloudStream, AppliesPutsAndPatchesAtPathsAndResumesFromTheLastId) {
    std::atomic<int> connections{0};
    LoopbackServer server([&](const LoopbackRequest& r) {
        if (r.target == "/auth/device") return Registered();
        if (++connections == 1) {
            return Stream({
                "event: put\nid: 1\ndata: {\"path\":\"/\",\"data\":"
                "{\"a\":1,\"questions\":[\"x\",\"y\"]}}\n\n",
                "event: patch\nid: 2\ndata: {\"path\":\"/\",\"data\":{\"b\":2,\"a\":null}}\n\n",
                ": a comment\n\nevent: keep-alive\ndata: null\n\n",
                "event: put\nid: 3\ndata: {\"path\":\"/players/p1\",\"data\":{\"n\":\"Ana\"}}\n\n",
                "event: put\nid: 4\ndata: not json\n\n",
                "event: put\ndata: {\"path\":\"/\",\"data\":[1,2,3],\"x\":\"\xff\"}\n\n",
                "event: patch\ndata: {\"path\":\"/\",\"data\":5}\n\n",
            });
        }
        return Stream({"event: put\nid: 5\ndata: {\"path\":\"/b\",\"data\":3}\n\n"});
    });
    CloudClient client(FastOptions(server));
    Seen seen;
    auto handle = client.Listen(
        "games/g1",
        [&](const Value& v) {
            std::lock_guard lock(seen.mutex);
            seen.values.push_back(ToJson(v));
            seen.changed.notify_all();
        },
        [&](const std::string& e) {
            std::lock_guard lock(seen.mutex);
            seen.errors.push_back(e);
            seen.changed.notify_all();
        });
    // Three broken events, then the end of the first connection.
    ASSERT_TRUE(seen.WaitFor(4, 4));
    std::lock_guard lock(seen.mutex);
    const std::vector<std::string> expected = {
        R"({"a":1,"questions":{"0":"x","1":"y"}})",
        R"({"b":2,"questions":{"0":"x","1":"y"}})",
        R"({"b":2,"players":{"p1":{"n":"Ana"}},"questions":{"0":"x","1":"y"}})",
        R"({"b":3,"players":{"p1":{"n":"Ana"}},"questions":{"0":"x","1":"y"}})",
    };
    EXPECT_EQ(seen.values, expected);
    ASSERT_GE(seen.errors.size(), 4u);
    EXPECT_NE(seen.errors[0].find("not valid JSON"), std::string::npos) << seen.errors[0];
    EXPECT_NE(seen.errors[1].find("not valid JSON"), std::string::npos) << seen.errors[1];
    EXPECT_NE(seen.errors[2].find("a patch must carry a table"), std::string::npos);
    EXPECT_NE(seen.errors[3].find("lost"), std::string::npos) << seen.errors[3];

    auto requests = server.requests();
    std::vector<LoopbackRequest> streams;
    for (const auto& r : requests)
        if (r.target == "/db/games/g1") streams.push_back(r);
    ASSERT_GE(streams.size(), 2u);
    EXPECT_EQ(streams[0].Header("accept"), "text/event-stream");
    EXPECT_EQ(streams[0].Header("authorization"), "Bearer secret-1");
    EXPECT_EQ(streams[0].Header("last-event-id"), "");
    // The last id seen: broken events that carried one count as seen.
    EXPECT_EQ(streams[1].Header("last-event-id"), "4");
}

TEST(CloudStream, ReconnectsWithADoublingBackOffUpToItsCap) {
    std::mutex mutex;
    std::vector<Clock::time_point> attempts;
    std::atomic<bool> deliver{false};
    LoopbackServer server([&](const LoopbackRequest& r) {
        if (r.target == "/auth/device") return Registered();
        {
            std::lock_guard lock(mutex);
            attempts.push_back(Clock::now());
        }
        LoopbackReply reply;
        if (deliver) return Stream({"event: put\nid: 1\ndata: {\"path\":\"/\",\"data\":1}\n\n"});
        reply.status = 503;  // refused: a failed connection
        return reply;
    });
    CloudClient client(FastOptions(server));
    std::atomic<int> values{0};
    auto handle = client.Listen(
        "games/g2", [&](const Value&) { ++values; }, [](const std::string&) {});
    auto until = Clock::now() + 10s;
    while (Clock::now() < until) {
        {
            std::lock_guard lock(mutex);
            if (attempts.size() >= 6) break;
        }
        std::this_thread::sleep_for(5ms);
    }
    deliver = true;
    std::this_thread::sleep_for(50ms);
    {
        std::lock_guard lock(mutex);
        ASSERT_GE(attempts.size(), 6u);
        const std::chrono::milliseconds expected[] = {100ms, 200ms, 400ms, 400ms, 400ms};
        for (std::size_t i = 0; i < 5; ++i) {
            auto gap = attempts[i + 1] - attempts[i];
            EXPECT_GE(gap, expected[i] - 10ms) << "gap " << i;
            EXPECT_LT(gap, expected[i] + 250ms) << "gap " << i;
        }
    }
    until = Clock::now() + 5s;
    while (values == 0 && Clock::now() < until) std::this_thread::sleep_for(5ms);
    EXPECT_GE(values.load(), 1);
}

TEST(CloudStream, AnswersAndEventsOver1MBAreErrorsNotValues) {
    const std::string huge(kMaxJsonBytes + 100, 'x');
    LoopbackServer server([&](const LoopbackRequest& r) {
        if (r.target == "/auth/device") return Registered();
        if (r.target == "/functions/getGames") {
            LoopbackReply reply;
            reply.body = R"({"result":")" + huge + R"("})";
            return reply;
        }
        return Stream({"event: put\ndata: {\"path\":\"/\",\"data\":\"" + huge + "\"}\n\n"});
    });
    CloudClient client(FastOptions(server));
    std::promise<CallOutcome> done;
    client.CallFunction("getGames", std::nullopt, [&](CallOutcome o) { done.set_value(o); });
    auto f = done.get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    auto outcome = f.get();
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.error.find("larger than"), std::string::npos) << outcome.error;

    Seen seen;
    auto handle = client.Listen(
        "games/g4",
        [&](const Value& v) {
            std::lock_guard lock(seen.mutex);
            seen.values.push_back(ToJson(v));
        },
        [&](const std::string& e) {
            std::lock_guard lock(seen.mutex);
            seen.errors.push_back(e);
            seen.changed.notify_all();
        });
    ASSERT_TRUE(seen.WaitFor(0, 2));
    std::lock_guard lock(seen.mutex);
    EXPECT_TRUE(seen.values.empty());
    EXPECT_NE(seen.errors[0].find("over 1 MB"), std::string::npos) << seen.errors[0];
    EXPECT_NE(seen.errors[1].find("lost"), std::string::npos) << seen.errors[1];
}

TEST(CloudStream, ShutdownWithAStreamAndACallOpenReturnsAtOnceAndCallsNothing) {
    LoopbackServer server([&](const LoopbackRequest& r) {
        if (r.target == "/auth/device") return Registered();
        LoopbackReply reply;
        if (r.target == "/functions/slow") {
            reply.hang = true;
            return reply;
        }
        reply = Stream({"event: put\nid: 1\ndata: {\"path\":\"/\",\"data\":1}\n\n"});
        reply.chunks.emplace_back(60s, "event: keep-alive\ndata: null\n\n");
        return reply;
    });
    auto client = std::make_unique<CloudClient>(FastOptions(server));
    std::atomic<int> callbacks{0};
    std::promise<void> firstValue;
    auto handle = client->Listen(
        "games/g3",
        [&](const Value&) {
            if (++callbacks == 1) firstValue.set_value();
        },
        [&](const std::string&) { ++callbacks; });
    ASSERT_EQ(firstValue.get_future().wait_for(10s), std::future_status::ready);
    client->CallFunction("slow", std::nullopt, [&](CallOutcome) { ++callbacks; });
    ASSERT_TRUE(server.WaitForRequests(3, 10s));  // register, stream, call
    EXPECT_TRUE(client->HasPending());
    EXPECT_TRUE(AnyNetworkPending());

    const auto start = Clock::now();
    client->Shutdown();
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_FALSE(client->HasPending());
    EXPECT_FALSE(AnyNetworkPending()) << "dropped calls still count";
    client->CallFunction("slow", std::nullopt, [&](CallOutcome) { ++callbacks; });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(callbacks.load(), 1);
    handle.Remove();  // after the client has stopped: nothing left to do, no crash
    client.reset();
    EXPECT_EQ(callbacks.load(), 1);
}

}  // namespace
}  // namespace quizdor::net
