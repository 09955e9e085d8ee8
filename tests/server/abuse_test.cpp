// What one hostile client must not be able to take from everyone else: memory through
// the rate limiter's tables, disk through analytics, stream and connection places,
// and the store's time through proposals.
#include "server/change_hub.h"
#include "server/game_service.h"
#include "server/rate_limiter.h"
#include "server/router.h"
#include "server/store/sqlite_store.h"
#include "server/submissions.h"
#include "tests/server/server_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <mutex>
#include <regex>

namespace quizdor::test {
namespace {

using server::HttpRequest;

// The router over a SQLite store in this process, so what its tables hold can be read.
class InProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        store_ = server::OpenSqliteStore(TempFolder() + "/server.db");
        service_ = std::make_unique<server::GameService>(*store_);
        router_ = std::make_unique<server::Router>(*service_);
        token_ = service_->RegisterDevice({{"deviceId", "ana"}});
    }
    static HttpRequest WithToken(std::string method, std::string path, const std::string& token,
                                 const std::string& address = "127.0.0.1") {
        HttpRequest r;
        r.method = std::move(method);
        r.path = std::move(path);
        r.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
        r.body = R"({"data":null})";
        r.remoteAddress = address;
        return r;
    }

    std::unique_ptr<server::Store> store_;
    std::unique_ptr<server::GameService> service_;
    std::unique_ptr<server::Router> router_;
    std::string token_;
};

// Made-up tokens, each as long as a header allows, on every path that takes a token:
// none of them may leave a bucket behind.
TEST_F(InProcess, TokensThatDoNotCheckOutGetNoBucket) {
    const std::string filler(16000, 'x');
    struct Case {
        const char* what;
        std::function<HttpRequest(const std::string&)> make;
    } cases[] = {
        {"function call",
         [](const std::string& t) { return WithToken("POST", "/functions/getGames", t); }},
        {"node read", [](const std::string& t) { return WithToken("GET", "/db/games/g1", t); }},
        {"node read with ?auth=",
         [](const std::string& t) {
             auto r = WithToken("GET", "/db/games/g1", "");
             r.headers.clear();
             r.query = "auth=" + t;
             return r;
         }},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 300; ++i) {
            auto r = router_->Handle(c.make(std::to_string(i) + filler));
            ASSERT_EQ(r.status, 401) << c.what << ": " << r.body;
        }
        auto stream = c.make("s" + filler);
        stream.headers.emplace_back("Accept", "text/event-stream");
        EXPECT_EQ(router_->CheckStream(stream).refusal.value_or(server::HttpResponse{}).status, 401)
            << c.what;
    }
    EXPECT_LE(router_->limiterKeys(), 1u) << "only the address has a bucket";
    EXPECT_LT(router_->limiterBytes(), 1000u);
    // A real token still has its own bucket and is served.
    EXPECT_EQ(router_->Handle(WithToken("POST", "/functions/getGames", token_)).status, 200);
    EXPECT_EQ(router_->limiterKeys(), 2u);
}

// Each proposal scanned every stored submission under a lock of the whole process.
// Every statement the intake runs is traced; none may scan the submissions.
TEST(Proposals, TheDuplicateTestReadsTheIndexNotTheQueue) {
    struct Trace {
        std::mutex mutex;
        std::vector<std::string> statements;
    };
    auto trace = std::make_shared<Trace>();
    server::SqliteOptions options;
    options.onOpen = [trace](sqlite3* db, bool) {
        sqlite3_trace_v2(
            db, SQLITE_TRACE_STMT,
            [](unsigned, void* context, void* stmt, void*) {
                auto* t = static_cast<Trace*>(context);
                std::lock_guard lock(t->mutex);
                t->statements.emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
                return 0;
            },
            trace.get());
    };
    const std::string path = TempFolder() + "/server.db";
    auto store = server::OpenSqliteStore(path, options);
    server::Submission queued;
    queued.status = "pending";
    queued.category = "Geografie";
    queued.correctAnswer = "A";
    for (int i = 0; i < 50; ++i) {
        queued.question = "Întrebarea " + std::to_string(i);
        store->AddSubmission(queued);
    }
    const std::string form =
        "question=Care+e+capitala+Rom%C3%A2niei%3F&category=Geografie&answerA=a&answerB=b&"
        "answerC=c&answerD=d&correctAnswer=A";
    {
        std::lock_guard lock(trace->mutex);
        trace->statements.clear();
    }
    const server::Intake intake(*store);
    EXPECT_GT(intake.Accept(form, 1), 0);
    EXPECT_THROW(intake.Accept(form, 2), server::ApiError);
    std::vector<std::string> ran;
    {
        std::lock_guard lock(trace->mutex);
        ran = trace->statements;
    }
    ASSERT_FALSE(ran.empty());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    for (const auto& sql : ran) {
        if (sql.find("SELECT") == std::string::npos) continue;
        sqlite3_stmt* plan = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &plan, nullptr),
                  SQLITE_OK)
            << sql;
        while (sqlite3_step(plan) == SQLITE_ROW) {
            const std::string step = reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
            EXPECT_EQ(step.find("SCAN"), std::string::npos) << sql << "\n  " << step;
        }
        sqlite3_finalize(plan);
    }
    sqlite3_close(db);
}

TEST(RateLimiterBounds, TheTableStaysWithinItsKeysAndBytesAndKeepsTheDrainedBuckets) {
    const std::size_t mostBytes = 64 * 1024;
    server::RateLimiter limiter(500, mostBytes);
    const auto t0 = server::RateLimiter::Clock::now();
    // A client held back: its bucket is empty and must stay so through the flood.
    for (int i = 0; i < 10; ++i) limiter.Take("address:held", 10, t0);
    ASSERT_TRUE(limiter.Take("address:held", 10, t0));
    struct Flood {
        const char* what;
        std::size_t keyBytes;
    } floods[] = {{"many short keys", 8}, {"long keys", 2000}};
    for (const auto& f : floods) {
        for (int i = 0; i < 5000; ++i) {
            std::string key = std::to_string(i) + std::string(f.keyBytes, 'k');
            limiter.Take(key, 10, t0);
            ASSERT_LE(limiter.trackedKeys(), 500u) << f.what;
            ASSERT_LE(limiter.trackedBytes(), mostBytes) << f.what;
        }
        EXPECT_TRUE(limiter.Take("address:held", 10, t0))
            << f.what << ": the held-back bucket was forgotten";
    }
    // A key larger than the table could hold is refused, not stored.
    EXPECT_TRUE(limiter.Take(std::string(mostBytes, 'x'), 10, t0));
    EXPECT_LE(limiter.trackedBytes(), mostBytes);
}

// The status of the first response on a raw connection; 0 when none came.
int FirstStatus(RawConnection& c, std::chrono::milliseconds wait = 3s) {
    static const std::regex line("^HTTP/1\\.[01] ([0-9]{3}) ");
    const auto until = std::chrono::steady_clock::now() + wait;
    std::smatch m;
    while (!std::regex_search(c.received(), m, line) && std::chrono::steady_clock::now() < until) {
        try {
            if (c.ClosedWithin(50ms)) break;
        } catch (const std::exception&) {
            break;
        }
    }
    return std::regex_search(c.received(), m, line) ? std::stoi(m[1]) : 0;
}

std::unique_ptr<ServerProcess> ServerWith(std::vector<std::string> flags) {
    std::vector<std::string> args{"--listen",    "127.0.0.1:0",
                                  "--store",     FreshStore(StoreKind::sqlite),
                                  "--log-level", "error"};
    args.insert(args.end(), flags.begin(), flags.end());
    return StartServer(args);
}

std::string StreamRequest(const std::string& game, const std::string& token) {
    return "GET /db/games/" + game +
           " HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n"
           "Authorization: Bearer " +
           token + "\r\n\r\n";
}

// One address filled the connection cap with idle sockets, renewable every 30 s.
TEST(Connections, OneAddressHoldsAtMostItsShareAndSilentOnesGoSoon) {
    auto server = ServerWith({"--max-connections-per-address", "3", "--request-line-timeout-ms",
                              "400", "--idle-timeout-ms", "30000"});
    const auto port = server->port();
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawConnection>(port));
        held.back()->Send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_EQ(FirstStatus(*held.back()), 200) << i;  // kept alive, idle from now on
    }
    RawConnection past(port);
    past.Send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(FirstStatus(past), 503) << past.received();
    EXPECT_NE(past.received().find("from this address"), std::string::npos) << past.received();
    RawConnection other(port, 0, "127.0.0.2");
    other.Send("GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(FirstStatus(other), 200) << "another address was held back";

    // A new connection must send its request line within the 400 ms; one that says
    // nothing or dribbles is closed without an answer, long before the idle timeout.
    held.clear();
    std::this_thread::sleep_for(200ms);  // the server sees them close
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {{"silent", ""}, {"dribbling", "GET /heal"}};
    for (const auto& c : cases) {
        RawConnection slow(port);
        if (!c.bytes.empty()) slow.Send(c.bytes);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(slow.ClosedWithin(3s)) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << c.what;
        EXPECT_EQ(slow.received(), "") << c.what;
    }
    // A line sent in time is served.
    RawConnection prompt(port);
    prompt.Send("GET /healthz HTTP/1.1\r\n");
    std::this_thread::sleep_for(600ms);
    prompt.Send("Host: x\r\n\r\n");
    EXPECT_EQ(FirstStatus(prompt), 200);
}

// 17 tokens from one address held every stream slot.
TEST(StreamCaps, APlayerKeepsItsNewestStreamsAndAnAddressItsShare) {
    auto server = ServerWith({"--max-streams-per-token", "2", "--max-streams-per-address", "3",
                              "--keepalive-ms", "200"});
    Api api(server->port());
    auto ana = api.RegisterDevice("ana");
    auto bob = api.RegisterDevice("bob");
    const std::string game = api.CreateGame("ana", ana, "Sport");
    const std::string path = "/db/games/" + game;
    auto open = [&](const std::string& token) {
        auto c = std::make_unique<HttpClient>(server->port());
        EXPECT_EQ(c->OpenStream(path, {{"Authorization", "Bearer " + token}}).status, 200);
        return c;
    };
    auto first = open(ana);
    auto second = open(ana);
    auto third = open(ana);  // one past the player's cap: its oldest goes
    EXPECT_TRUE(first->ClosedWithin(2s)) << "the oldest stream of the player stayed open";
    for (auto* kept : {second.get(), third.get()})
        EXPECT_TRUE(kept->NextEvent(1s).has_value()) << "a newer stream was closed";

    // The address holds three: ana's two and one of bob's; a fourth is refused, and
    // another address is not held back.
    auto bobs = open(bob);
    HttpClient past(server->port());
    EXPECT_EQ(past.OpenStream(path, {{"Authorization", "Bearer " + bob}}).status, 503);
    RawConnection elsewhere(server->port(), 0, "127.0.0.2");
    elsewhere.Send(StreamRequest(game, bob));
    EXPECT_EQ(FirstStatus(elsewhere), 200) << elsewhere.received();
}

TEST(StreamCaps, AStreamIdlePastItsGamesEndIsClosed) {
    auto server = ServerWith({"--stream-after-end-ms", "300", "--keepalive-ms", "100"});
    Api api(server->port());
    auto ana = api.RegisterDevice("ana");
    const std::string game = api.CreateGame("ana", ana, "Sport");
    HttpClient live(server->port());
    ASSERT_EQ(live.OpenStream("/db/games/" + game, {{"Authorization", "Bearer " + ana}}).status,
              200);
    // No such game: nothing will ever change, as after an end.
    HttpClient gone(server->port());
    ASSERT_EQ(gone.OpenStream("/db/games/NoSuchGame", {{"Authorization", "Bearer " + ana}}).status,
              200);
    EXPECT_TRUE(gone.ClosedWithin(3s)) << "a stream of a game that is over stayed open";
    EXPECT_FALSE(live.ClosedWithin(1s)) << "a stream of a game in play was closed";
}

struct Quiet : server::StreamWaiter {
    void Deliver(const std::shared_ptr<const server::GameSnapshot>&) override {}
};

// What a stream learns of its game's end: from the store's record, loaded or changed.
TEST(StreamCaps, ASnapshotTellsWhetherItsGameIsOver) {
    server::GameRecord record;
    record.id = "g";
    record.version = 3;
    record.value = {{"ended", false}};
    server::ChangeHub hub([&](const std::string& id) -> std::optional<server::GameRecord> {
        if (id != "g") return std::nullopt;
        return record;
    });
    auto subscription = hub.Subscribe("g", std::make_shared<Quiet>());
    EXPECT_FALSE(hub.Current("g")->over);
    record.version = 4;
    record.ended = true;
    hub.OnChange("g", 4, &record);
    EXPECT_TRUE(hub.Latest("g")->over);
    EXPECT_TRUE(hub.Current("missing")->over) << "a game that does not exist never changes";
}

}  // namespace
}  // namespace quizdor::test
