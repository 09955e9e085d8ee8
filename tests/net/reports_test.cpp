// Question reports and the quarantine list against a scripted server: the outbox keeps
// every report on disk until the server has answered it, across restarts, and sends
// each once; the quarantine list is asked with the cached ETag.
#include "net/cloud_client.h"
#include "net/quarantine_list.h"
#include "net/report_outbox.h"
#include "tests/net/loopback_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>

namespace quizdor::net {
namespace {

using namespace std::chrono_literals;
using test::LoopbackReply;
using test::LoopbackRequest;
using test::LoopbackServer;
using json = nlohmann::json;

LoopbackReply Reply(int status, std::string body = "{}") {
    LoopbackReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// A server that registers devices and answers POST /reports with `answer`.
struct ReportServer {
    // Held while answer runs, so replies are made one at a time although each connection has its
    // own thread.
    std::mutex mutex;
    std::function<LoopbackReply(const LoopbackRequest&)> answer = [](const LoopbackRequest&) {
        return Reply(201, R"({"ok":true})");
    };
    // Has to stay the last member: it starts serving as soon as it is built, and being destroyed
    // first it joins its threads while answer and mutex still exist.
    LoopbackServer server{[this](const LoopbackRequest& r) {
        // Device registration bypasses answer, so a script that replies 503 fails the reports and
        // not the registration.
        if (r.target == "/auth/device") return Reply(200, R"({"token":"tok-1"})");
        std::lock_guard lock(mutex);
        return answer(r);
    }};
    std::vector<LoopbackRequest> reports() const {
        std::vector<LoopbackRequest> out;
        for (auto& r : server.requests())
            if (r.target == "/reports") out.push_back(r);
        return out;
    }
};

CloudOptions Options(const std::string& url, const std::filesystem::path& folder) {
    CloudOptions o;
    o.serverUrl = url;
    o.dataFolder = folder;
    o.deviceId = "device-1";
    // Shorter than the 10 seconds SubmitAndWait allows, so a call that times out can still report
    // its outcome in time.
    o.callTimeout = 3s;
    return o;
}

// The outcome of one Submit, waited for on the test thread.
ReportOutcome SubmitAndWait(ReportOutbox& outbox, Report report) {
    // Shared with the callback, so the promise outlives this function if the callback comes late.
    // It takes one value: a second call of the callback would throw.
    auto promise = std::make_shared<std::promise<ReportOutcome>>();
    auto future = promise->get_future();
    outbox.Submit(std::move(report), [promise](ReportOutcome o) { promise->set_value(o); });
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
    return future.get();
}

bool Eventually(const std::function<bool()>& condition) {
    // Checks about every 10 ms for some 5 seconds, then once more, for state that changes on other
    // threads.
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// Plays three runs of the game on one file, each in its own block. At the end of a block the
// outbox goes before the client it points to, as it is declared later.
TEST(ReportOutbox, AReportMadeOfflineSurvivesARestartAndIsSentExactlyOnce) {
    const auto folder = std::filesystem::path(test::NewTempFolder("reports"));
    const auto file = folder / ReportOutbox::kFileName;
    ReportServer srv;
    const std::string url = srv.server.url();
    // Stopping keeps the port, so url refuses connections now and reaches the same server again
    // after Start.
    srv.server.Stop();
    {
        CloudClient cloud(Options(url, folder));
        ReportOutbox outbox(file, &cloud, 10min, 10min);  // no retry within the test
        const ReportOutcome o = SubmitAndWait(outbox, {"0123456789ab", 1, "Și „Brașov” e corect"});
        EXPECT_EQ(o.kind, ReportOutcome::Kind::waiting);
        ASSERT_EQ(outbox.Waiting().size(), 1u);
    }
    // The game quits before the server is back: the report is on disk.
    {
        auto doc = json::parse(std::ifstream(file));
        ASSERT_EQ(doc.size(), 1u);
        EXPECT_EQ(doc[0]["questionId"], "0123456789ab");
    }
    srv.server.Start();
    {
        CloudClient cloud(Options(url, folder));
        ReportOutbox outbox(file, &cloud);
        ASSERT_EQ(outbox.Waiting().size(), 1u) << "read back at start";
        outbox.Resend();
        outbox.Resend();  // a second nudge while the first is in flight sends nothing more
        ASSERT_TRUE(Eventually([&] { return outbox.Sent() == 1; }));
        EXPECT_TRUE(outbox.Waiting().empty());
    }
    {
        CloudClient cloud(Options(url, folder));
        ReportOutbox outbox(file, &cloud);
        EXPECT_TRUE(outbox.Waiting().empty()) << "a sent report left the file";
        outbox.Resend();
        // Gives a report sent by mistake time to arrive, so that the count of one below would
        // catch it.
        std::this_thread::sleep_for(200ms);
    }
    // The offline attempt is not in here, since nothing was listening to record it.
    const auto sent = srv.reports();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].Header("authorization"), "Bearer tok-1");
    EXPECT_EQ(
        json::parse(sent[0].body),
        json({{"questionId", "0123456789ab"}, {"reason", 1}, {"text", "Și „Brașov” e corect"}}));
}

// Runs one submission per row: 201 takes the report out as sent, 409 and 404 drop it as refused
// with the server's message, while 429 and 503 keep it for later.
TEST(ReportOutbox, EachAnswerDecidesWhetherTheReportStays) {
    struct Case {
        int status;
        std::string body;
        ReportOutcome::Kind kind;
        std::string message;
        bool kept;
    };
    const Case cases[] = {
        {201, R"({"ok":true})", ReportOutcome::Kind::sent, "", false},
        {409,
         R"({"error":{"status":"ALREADY_EXISTS","message":"Ai raportat deja această întrebare."}})",
         ReportOutcome::Kind::refused, "Ai raportat deja această întrebare.", false},
        {404, R"({"error":{"status":"NOT_FOUND","message":"Întrebarea a fost scoasă din joc."}})",
         ReportOutcome::Kind::refused, "Întrebarea a fost scoasă din joc.", false},
        {429,
         R"({"error":{"status":"RESOURCE_EXHAUSTED","message":"Ai trimis deja 10 rapoarte."}})",
         ReportOutcome::Kind::postponed, "Ai trimis deja 10 rapoarte.", true},
        {503, "", ReportOutcome::Kind::waiting, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // A new folder per row, or a report kept by one row would be read back in the next.
        const auto folder = std::filesystem::path(test::NewTempFolder("reports"));
        ReportServer srv;
        srv.answer = [&](const LoopbackRequest&) {
            LoopbackReply r = Reply(c.status, c.body);
            if (c.status == 429) r.headers = {{"Retry-After", "3600"}};
            return r;
        };
        CloudClient cloud(Options(srv.server.url(), folder));
        ReportOutbox outbox(folder / ReportOutbox::kFileName, &cloud, 10min, 10min);
        const ReportOutcome o = SubmitAndWait(outbox, {"aaaaaaaaaaaa", 0, ""});
        EXPECT_EQ(o.kind, c.kind);
        EXPECT_EQ(o.message, c.message);
        EXPECT_EQ(outbox.Waiting().size(), c.kept ? 1u : 0u);
    }
}

TEST(ReportOutbox, WaitingReportsAreRetriedInOrderOnceTheServerAnswers) {
    const auto folder = std::filesystem::path(test::NewTempFolder("reports"));
    ReportServer srv;
    std::atomic<bool> up{false};
    srv.answer = [&](const LoopbackRequest&) { return up ? Reply(201) : Reply(503); };
    CloudClient cloud(Options(srv.server.url(), folder));
    // Short delays, so that the retries fit into the 5 seconds Eventually waits.
    ReportOutbox outbox(folder / ReportOutbox::kFileName, &cloud, 50ms, 100ms);
    EXPECT_EQ(SubmitAndWait(outbox, {"aaaaaaaaaaaa", 0, "first"}).kind,
              ReportOutcome::Kind::waiting);
    EXPECT_EQ(SubmitAndWait(outbox, {"bbbbbbbbbbbb", 3, "second"}).kind,
              ReportOutcome::Kind::waiting);
    // The first report for this question is still waiting, so this one is refused without joining
    // the queue; that is why two are sent below and not three.
    EXPECT_EQ(SubmitAndWait(outbox, {"aaaaaaaaaaaa", 1, "again"}).kind,
              ReportOutcome::Kind::refused)
        << "one waiting report a question";
    up = true;
    ASSERT_TRUE(Eventually([&] { return outbox.Sent() == 2; }));
    std::vector<std::string> accepted;
    // Holds the attempts answered with 503 as well, so the checks look at the end: from first,
    // first, first, second they compare the last two.
    for (auto& r : srv.reports())
        if (json::parse(r.body)["text"] != "") accepted.push_back(json::parse(r.body)["text"]);
    // Failed attempts repeat the front report; after recovery each goes once, in order.
    ASSERT_GE(accepted.size(), 2u);
    EXPECT_EQ(accepted[accepted.size() - 2], "first");
    EXPECT_EQ(accepted.back(), "second");
}

TEST(ReportOutbox, ADamagedFileIsKeptAsideAndTheOutboxStartsEmpty) {
    const auto folder = std::filesystem::path(test::NewTempFolder("reports"));
    const auto file = folder / ReportOutbox::kFileName;
    // JSON cut off inside a string. The temporary stream closes at the end of the statement, so
    // the text is on disk before the outbox reads it.
    std::ofstream(file) << "[{\"questionId\": \"aaaa";
    ReportOutbox outbox(file, nullptr);
    EXPECT_TRUE(outbox.Waiting().empty());
    auto aside = file;
    aside += ".damaged";
    EXPECT_TRUE(std::filesystem::exists(aside));
    // Without a server the report only waits on disk.
    std::promise<ReportOutcome> p;
    outbox.Submit({"cccccccccccc", 4, "x"}, [&](ReportOutcome o) { p.set_value(o); });
    EXPECT_EQ(p.get_future().get().kind, ReportOutcome::Kind::waiting);
    // A second outbox on the same file can know the report from disk alone.
    EXPECT_EQ(ReportOutbox(file, nullptr).Waiting().size(), 1u);
}

TEST(QuarantineList, AnUnchangedListCostsA304AndTheCachedIdsStay) {
    const auto folder = std::filesystem::path(test::NewTempFolder("quarantine"));
    const auto cache = folder / QuarantineList::kFileName;
    // Guards listEtag, which the test changes later while the server may be reading it. Both are
    // declared before the server, whose destructor joins the threads that use them.
    std::mutex mutex;
    std::string listEtag = "\"v1\"";
    LoopbackServer server([&](const LoopbackRequest& r) {
        if (r.target == "/auth/device") return Reply(200, R"({"token":"tok-1"})");
        std::lock_guard lock(mutex);
        // A request without the header does not match, so it gets the full list together with its
        // tag.
        if (r.Header("if-none-match") == listEtag) return Reply(304, "");
        LoopbackReply reply = Reply(200, R"({"ids":["aaaaaaaaaaaa","bbbbbbbbbbbb"]})");
        reply.headers = {{"ETag", listEtag}};
        return reply;
    });
    {
        CloudClient cloud(Options(server.url(), folder));
        QuarantineList list(cache);
        EXPECT_FALSE(list.Contains("aaaaaaaaaaaa"));
        list.Refresh(cloud);
        ASSERT_TRUE(Eventually([&] { return list.answers() == 1; }));
        EXPECT_TRUE(list.Contains("aaaaaaaaaaaa"));
        EXPECT_EQ(list.etag(), "\"v1\"");
    }
    {
        CloudClient cloud(Options(server.url(), folder));
        QuarantineList list(cache);
        EXPECT_TRUE(list.Contains("bbbbbbbbbbbb")) << "the cached list counts at once";
        list.Refresh(cloud);
        ASSERT_TRUE(Eventually([&] { return list.answers() == 1; }));
        // The 304 had no body, so both ids come from the cache; it still counts as an answer.
        EXPECT_EQ(list.size(), 2u);
    }
    auto requests = server.requests();
    std::vector<std::string> sentTags;
    for (auto& r : requests) {
        EXPECT_NE(r.target, "/auth/device") << "the list needs no device token";
        if (r.target != "/questions/quarantine") continue;
        sentTags.push_back(r.Header("if-none-match"));
        EXPECT_EQ(r.Header("authorization"), "");
    }
    // The first run had no tag to offer; the second sent the one kept in the cache file.
    EXPECT_EQ(sentTags, (std::vector<std::string>{"", "\"v1\""}));
    // A changed list replaces the cached one.
    {
        std::lock_guard lock(mutex);
        listEtag = "\"v2\"";
    }
    CloudClient cloud(Options(server.url(), folder));
    QuarantineList list(cache);
    list.Refresh(cloud);
    ASSERT_TRUE(Eventually([&] { return list.answers() == 1; }));
    // The cached v1 no longer matches, so the server sends a full reply. Its ids are the same as
    // before, so the new tag is what shows the change.
    EXPECT_EQ(list.etag(), "\"v2\"");
}

TEST(QuarantineList, WithoutAnAnswerOrWithAMalformedOneTheCachedListStays) {
    const auto folder = std::filesystem::path(test::NewTempFolder("quarantine"));
    const auto cache = folder / QuarantineList::kFileName;
    std::ofstream(cache) << R"({"etag":"\"v1\"","ids":["aaaaaaaaaaaa"]})";
    LoopbackServer server([&](const LoopbackRequest& r) {
        if (r.target == "/auth/device") return Reply(200, R"({"token":"tok-1"})");
        // Valid JSON, but the ids are numbers where strings belong.
        return Reply(200, R"({"ids":[1,2]})");
    });
    CloudClient cloud(Options(server.url(), folder));
    QuarantineList list(cache);
    list.Refresh(cloud);
    ASSERT_TRUE(server.WaitForRequests(1, 5s));
    // The request is recorded before its reply is made, so this leaves the client time to read the
    // reply and turn it down.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(list.Contains("aaaaaaaaaaaa"));
    EXPECT_EQ(list.answers(), 0u);
}

}  // namespace
}  // namespace quizdor::net
