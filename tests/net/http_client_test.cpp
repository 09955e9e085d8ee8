#include "net/http_client.h"

#include "tests/net/loopback_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace quizdor::net {
namespace {

using namespace std::chrono_literals;
using test::LoopbackReply;
using test::LoopbackRequest;
using test::LoopbackServer;
using Clock = std::chrono::steady_clock;

// A port nothing listens on: bound, then closed.
std::uint16_t ClosedPort() {
    LoopbackServer probe([](const LoopbackRequest&) { return LoopbackReply{}; });
    auto port = probe.port();
    probe.Stop();
    return port;
}

// Sends and waits for the outcome (fails the test when none comes in 10 s).
HttpResponse RoundTrip(HttpClient& client, HttpRequest request) {
    std::promise<HttpResponse> done;
    auto outcome = done.get_future();
    client.Send(std::move(request), [&](HttpResponse r) { done.set_value(std::move(r)); });
    if (outcome.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "no outcome within 10 s";
        return {};
    }
    return outcome.get();
}

TEST(HttpClient, SendsMethodHeadersAndBodyAndCompletesOnItsWorker) {
    LoopbackServer server([](const LoopbackRequest& r) {
        LoopbackReply reply;
        reply.status = 201;
        reply.body = "echo:" + r.body;
        return reply;
    });
    HttpClient client;
    HttpRequest request;
    request.method = "POST";
    request.url = server.url() + "/form?x=1";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"X-Probe", "ă ș"}};
    request.body = std::string(3000, 'q');  // large enough that curl would ask for 100-continue

    std::promise<std::pair<HttpResponse, bool>> done;
    auto outcome = done.get_future();
    const auto caller = std::this_thread::get_id();
    client.Send(request, [&](HttpResponse r) {
        done.set_value(
            {std::move(r), std::this_thread::get_id() != caller && client.OnWorkerThread()});
    });
    ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready);
    auto [response, onWorker] = outcome.get();

    EXPECT_TRUE(onWorker);
    EXPECT_TRUE(response.ok()) << response.error;
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "echo:" + request.body);
    EXPECT_EQ(response.Header("content-type"), "application/json");
    ASSERT_EQ(server.requests().size(), 1u);
    const auto seen = server.requests()[0];
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/form?x=1");
    EXPECT_EQ(seen.Header("x-probe"), "ă ș");
    EXPECT_EQ(seen.Header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen.body, request.body);
}

// While the network start is held, requests and tasks queue without reaching the
// server; released, they go in order. A client shut down while held ends at once.
TEST(HttpClient, HeldStartQueuesRequestsUntilReleased) {
    LoopbackServer server([](const LoopbackRequest& r) {
        LoopbackReply reply;
        reply.body = r.target;
        return reply;
    });
    HoldNetworkStart();
    struct Release {
        ~Release() { ReleaseNetworkStart(); }
    } releaseAtEnd;
    {
        HttpClient stopped;
        stopped.Send({.url = server.url() + "/never"}, [](HttpResponse) { ADD_FAILURE(); });
        stopped.Post(0ms, [] { ADD_FAILURE() << "a task ran while held"; });
    }  // Shutdown while its worker waits to start: it must not hang

    HttpClient client;
    std::promise<HttpResponse> first;
    auto firstDone = first.get_future();
    std::atomic<bool> taskRan{false};
    client.Send({.url = server.url() + "/first"}, [&](HttpResponse r) { first.set_value(r); });
    client.Post(0ms, [&] { taskRan = true; });
    EXPECT_EQ(firstDone.wait_for(300ms), std::future_status::timeout);
    EXPECT_FALSE(taskRan);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(client.HasPending()) << "a held request still counts as pending";

    ReleaseNetworkStart();
    ASSERT_EQ(firstDone.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(firstDone.get().body, "/first");
    EXPECT_EQ(RoundTrip(client, {.url = server.url() + "/second"}).body, "/second");
    EXPECT_TRUE(taskRan);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].target, "/first");
}

TEST(HttpClient, FailuresArriveAsOutcomes) {
    LoopbackServer server([](const LoopbackRequest& r) {
        LoopbackReply reply;
        if (r.target == "/busy") reply.status = 503;
        if (r.target == "/hang") reply.hang = true;
        if (r.target == "/big") reply.body = std::string(5000, 'x');
        return reply;
    });
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort());
    struct Case {
        const char* name;
        std::string url;
        int status;
        bool error;
        bool timedOut;
    };
    const Case cases[] = {
        {"error status", server.url() + "/busy", 503, false, false},
        {"connection refused", refused + "/x", 0, true, false},
        {"timeout", server.url() + "/hang", 0, true, true},
        {"body over the bound", server.url() + "/big", 200, true, false},
    };
    HttpClient client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request;
        request.url = c.url;
        request.timeout = 300ms;
        request.maxResponseBytes = 1000;
        const auto start = Clock::now();
        auto response = RoundTrip(client, request);
        EXPECT_FALSE(response.ok());
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(!response.error.empty(), c.error) << response.error;
        EXPECT_EQ(response.timedOut, c.timedOut);
        EXPECT_LT(Clock::now() - start, 5s);
    }
}

TEST(HttpClient, PendingUntilTheCallbackHasReturnedAndBackgroundNeverCounts) {
    std::atomic<bool> release{false};
    LoopbackServer server([&](const LoopbackRequest& r) {
        LoopbackReply reply;
        while (r.target == "/slow" && !release) std::this_thread::sleep_for(5ms);
        return reply;
    });
    HttpClient client;
    EXPECT_FALSE(client.HasPending());

    HttpRequest background;
    background.url = server.url() + "/slow";
    background.background = true;
    client.Send(background, [](HttpResponse) {});
    ASSERT_TRUE(server.WaitForRequests(1, 5s));
    EXPECT_FALSE(client.HasPending());
    EXPECT_FALSE(AnyNetworkPending());

    HttpRequest foreground;
    foreground.url = server.url() + "/slow";
    std::promise<bool> pendingInside;
    auto inside = pendingInside.get_future();
    client.Send(foreground, [&](HttpResponse) { pendingInside.set_value(client.HasPending()); });
    EXPECT_TRUE(client.HasPending());
    EXPECT_TRUE(AnyNetworkPending());
    release = true;
    ASSERT_EQ(inside.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(inside.get()) << "the outcome must not be between pending and the caller";
    auto until = Clock::now() + 5s;
    while (client.HasPending() && Clock::now() < until) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(client.HasPending());
    EXPECT_FALSE(AnyNetworkPending());
}

TEST(HttpClient, ShutdownCancelsPendingWorkAndNothingRunsAfterIt) {
    LoopbackServer server([](const LoopbackRequest& r) {
        LoopbackReply reply;
        reply.hang = r.target == "/hang";
        return reply;
    });
    std::atomic<int> callbacks{0};
    auto client = std::make_unique<HttpClient>();
    HttpRequest hang;
    hang.url = server.url() + "/hang";
    hang.timeout = 0ms;
    client->Send(hang, [&](HttpResponse) { ++callbacks; });
    client->Post(200ms, [&] { ++callbacks; });
    ASSERT_TRUE(server.WaitForRequests(1, 5s));

    const auto start = Clock::now();
    client->Shutdown();
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_FALSE(client->HasPending());
    EXPECT_FALSE(AnyNetworkPending());
    EXPECT_EQ(client->Send(hang, [&](HttpResponse) { ++callbacks; }), 0u);
    std::this_thread::sleep_for(400ms);
    client.reset();
    EXPECT_EQ(callbacks.load(), 0);
}

TEST(HttpClient, ShutdownFromItsOwnCallbackStopsWithoutDeadlock) {
    LoopbackServer server([](const LoopbackRequest&) { return LoopbackReply{}; });
    auto client = std::make_unique<HttpClient>();
    std::promise<void> shut;
    std::atomic<int> later{0};
    HttpRequest request;
    request.url = server.url() + "/";
    client->Send(request, [&](HttpResponse) {
        client->Shutdown();
        shut.set_value();
    });
    ASSERT_EQ(shut.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(client->Post(0ms, [&] { ++later; }), 0u);
    EXPECT_EQ(client->Send(request, [&](HttpResponse) { ++later; }), 0u);
    client.reset();  // joins the worker from here
    EXPECT_EQ(later.load(), 0);
}

TEST(HttpClient, CancelledRequestsAndTasksNeverCallBack) {
    LoopbackServer server([](const LoopbackRequest&) {
        LoopbackReply reply;
        reply.delay = 300ms;
        return reply;
    });
    HttpClient client;
    std::atomic<int> callbacks{0};
    HttpRequest request;
    request.url = server.url() + "/";
    auto id = client.Send(request, [&](HttpResponse) { ++callbacks; });
    auto task = client.Post(100ms, [&] { ++callbacks; });
    ASSERT_TRUE(server.WaitForRequests(1, 5s));
    client.Cancel(id);
    client.CancelTask(task);
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(callbacks.load(), 0);
    EXPECT_FALSE(client.HasPending());

    // The client still works afterwards.
    EXPECT_EQ(RoundTrip(client, request).status, 200);
}

TEST(HttpClient, TasksRunOnTheWorkerInDueOrder) {
    HttpClient client;
    std::mutex mutex;
    std::vector<int> order;
    std::promise<void> last;
    const auto start = Clock::now();
    Clock::duration firstAt{};
    client.Post(150ms, [&] {
        std::lock_guard lock(mutex);
        order.push_back(2);
        last.set_value();
    });
    client.Post(20ms, [&] {
        std::lock_guard lock(mutex);
        firstAt = Clock::now() - start;
        order.push_back(client.OnWorkerThread() ? 1 : -1);
    });
    ASSERT_EQ(last.get_future().wait_for(5s), std::future_status::ready);
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_GE(firstAt, 20ms);
}

TEST(HttpClient, StreamedBodiesArriveAsTheyAreSentAndErrorsStayWhole) {
    LoopbackServer server([](const LoopbackRequest& r) {
        LoopbackReply reply;
        if (r.target == "/missing") {
            reply.status = 404;
            reply.body = R"({"error":"no"})";
            return reply;
        }
        reply.contentType = "text/event-stream";
        reply.chunks = {{0ms, "first "}, {400ms, "second"}};
        return reply;
    });
    HttpClient client;
    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, std::string>> chunks;
    HttpRequest request;
    request.url = server.url() + "/stream";
    request.timeout = 0ms;
    request.onData = [&](std::string_view chunk) {
        std::lock_guard lock(mutex);
        chunks.emplace_back(Clock::now(), std::string(chunk));
        return true;
    };
    auto end = RoundTrip(client, request);
    const auto endedAt = Clock::now();
    EXPECT_TRUE(end.ok()) << end.error;
    EXPECT_EQ(end.body, "");
    {
        std::lock_guard lock(mutex);
        ASSERT_GE(chunks.size(), 2u);
        EXPECT_EQ(chunks.front().second, "first ");
        EXPECT_LT(chunks.front().first + 300ms, endedAt) << "the first piece waited for the end";
        chunks.clear();
    }

    request.url = server.url() + "/missing";
    auto missing = RoundTrip(client, request);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, R"({"error":"no"})");
    std::lock_guard lock(mutex);
    EXPECT_TRUE(chunks.empty());
}

TEST(PercentEncoding, EncodesEverythingButUnreservedCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {"&", "%26"},
        {"#", "%23"},
        {"%", "%25"},
        {"a b", "a%20b"},
        {"+=", "%2B%3D"},
        {"line\nbreak\r\n", "line%0Abreak%0D%0A"},
        {"ăâîșț", "%C4%83%C3%A2%C3%AE%C8%99%C8%9B"},
        {"Az09-._~", "Az09-._~"},
        {"FeedbackQuizdor?", "FeedbackQuizdor%3F"},
        {"", ""},
    };
    for (const auto& [input, encoded] : cases) EXPECT_EQ(PercentEncode(input), encoded) << input;
}

TEST(PercentEncoding, FormBodyKeepsFieldOrderAndWhiteSpace) {
    EXPECT_EQ(FormBody({{"intrebare", "  Cât face 2+2? "},
                        {"a", "4 & 5"},
                        {"categorie", "Știință"},
                        {"gol", ""}}),
              "intrebare=%20%20C%C3%A2t%20face%202%2B2%3F%20&a=4%20%26%205&"
              "categorie=%C8%98tiin%C8%9B%C4%83&gol=");
}

}  // namespace
}  // namespace quizdor::net
