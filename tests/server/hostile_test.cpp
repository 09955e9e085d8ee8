// Hostile HTTP sent as raw bytes: framing the server must refuse (and close), limits
// on what one connection may make it buffer, timeouts that are answered, rate
// limits, and text that must be stored alike on both stores.
#include "server/rate_limiter.h"
#include "tests/server/server_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <future>
#include <regex>

namespace quizdor::test {
namespace {

class Hostile : public ServerTest {};

// The status lines the server sent on a raw connection, in order.
std::vector<int> Statuses(const std::string& received) {
    static const std::regex line("(^|\r\n)HTTP/1\\.[01] ([0-9]{3}) ");
    std::vector<int> out;
    for (std::sregex_iterator it(received.begin(), received.end(), line), end; it != end; ++it) {
        out.push_back(std::stoi((*it)[2]));
    }
    return out;
}

// Sends what it can: the server may close before a flood is all written.
void SendSome(RawConnection& c, const std::string& bytes) {
    try {
        c.Send(bytes);
    } catch (const std::runtime_error&) {
    }
}

const std::string kJsonCall =
    "POST /functions/getGames HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";

TEST_P(Hostile, FramingThatCouldBeReadTwoWaysIsRefusedAndClosed) {
    const std::string smuggled =
        "POST /auth/device HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        "Content-Length: 25\r\n\r\n{\"deviceId\":\"smuggled1\"}";
    struct Case {
        std::string what, bytes;
        std::vector<int> answers;  // one status per response, then the close
    };
    const std::vector<Case> cases = {
        {"gzip coding, a request as the body",
         "POST /auth/device HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
         "Transfer-Encoding: gzip\r\n\r\n" +
             smuggled,
         {400}},
        {"identity coding", kJsonCall + "Transfer-Encoding: identity\r\n\r\n" + smuggled, {400}},
        {"xchunked", kJsonCall + "Transfer-Encoding: xchunked\r\n\r\n" + smuggled, {400}},
        {"chunked then gzip",
         kJsonCall + "Transfer-Encoding: chunked, gzip\r\n\r\n" + smuggled,
         {400}},
        {"two codings headers",
         kJsonCall + "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n" + smuggled,
         {400}},
        {"HTTP/1.1 without Host", "GET /healthz HTTP/1.1\r\n\r\n", {400}},
        {"two Host headers", "GET /healthz HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", {400}},
        // A folded line would be joined into the header before it.
        {"folded header line", "GET /healthz HTTP/1.1\r\nHost: x\r\nX-A: a\r\n b\r\n\r\n", {400}},
        {"folded Transfer-Encoding",
         kJsonCall + "Content-Length: 0\r\nTransfer-Encoding:\r\n\tchunked\r\n\r\n" + smuggled,
         {400}},
        {"asterisk target", "GET * HTTP/1.1\r\nHost: x\r\n\r\n", {400}},
        {"authority target", "GET x:80 HTTP/1.1\r\nHost: x\r\n\r\n", {400}},
        {"absolute target",
         "GET http://x/healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
         {200}},
        // Controls: what is well framed is still served.
        {"HTTP/1.0 needs no Host", "GET /healthz HTTP/1.0\r\n\r\n", {200}},
        {"chunked body",
         kJsonCall + "Connection: close\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "d;ext=1\r\n{\"data\":null}\r\n0\r\nX-After: 1\r\n\r\n",
         {401}},
    };
    for (const auto& c : cases) {
        RawConnection raw(port());
        SendSome(raw, c.bytes);
        EXPECT_TRUE(raw.ClosedWithin(3s)) << c.what;
        EXPECT_EQ(Statuses(raw.received()), c.answers) << c.what << ":\n" << raw.received();
    }
    // Nothing smuggled ran: the id is still free.
    EXPECT_FALSE(api_->RegisterDevice("smuggled1").empty());
}

TEST_P(Hostile, ExpectContinueIsMatchedWithoutRegardToCase) {
    for (const char* expect : {"100-continue", "100-Continue", "100-CONTINUE "}) {
        RawConnection raw(port());
        raw.Send(kJsonCall + "Connection: close\r\nExpect: " + expect +
                 "\r\nContent-Length: 13\r\n\r\n");
        EXPECT_FALSE(raw.ClosedWithin(300ms)) << expect;
        EXPECT_EQ(Statuses(raw.received()), std::vector<int>{100}) << expect;
        raw.Send("{\"data\":null}");
        EXPECT_TRUE(raw.ClosedWithin(3s)) << expect;
        EXPECT_EQ(Statuses(raw.received()), (std::vector<int>{100, 401})) << expect;
    }
}

// A request whose head came whole, or that the client ended, is answered.
TEST_P(Hostile, ARequestCutShortByItsClientIsAnswered400) {
    for (const std::string head :
         {"GET /healthz HTTP/1.1\r\nHost: x\r\n", "GET /healthz HTT", "\x16\x03\x01\x00\xa5"}) {
        RawConnection raw(port());
        raw.Send(head);
        if (head[0] != '\x16') raw.ShutdownSending();
        EXPECT_TRUE(raw.ClosedWithin(3s)) << head;
        EXPECT_EQ(Statuses(raw.received()), std::vector<int>{400}) << head;
    }
}

TEST_P(Hostile, ChunkLinesThatNeverEndAreRefusedNotBuffered) {
    const std::string flood(512 * 1024, 'a');
    struct Case {
        std::string what, bytes;
    };
    const std::vector<Case> cases = {
        {"chunk extension", kJsonCall + "Transfer-Encoding: chunked\r\n\r\n5;" + flood},
        {"chunk size",
         kJsonCall + "Transfer-Encoding: chunked\r\n\r\n" + std::string(flood.size(), '0')},
        {"trailer", kJsonCall + "Transfer-Encoding: chunked\r\n\r\n0\r\nX-Trailer: " + flood},
    };
    for (const auto& c : cases) {
        RawConnection raw(port());
        SendSome(raw, c.bytes);
        // Refused well before the 700 ms request timeout would answer 408.
        EXPECT_TRUE(raw.ClosedWithin(3s)) << c.what;
        auto got = Statuses(raw.received());
        ASSERT_EQ(got.size(), 1u) << c.what << ":\n" << raw.received();
        EXPECT_TRUE(got[0] == 413 || got[0] == 431 || got[0] == 400) << c.what << ": " << got[0];
    }
    EXPECT_EQ(Request(port(), "GET", "/healthz").status, 200);
}

TEST_P(Hostile, AFunctionNameThatIsNotUtf8IsA404NamingItEscaped) {
    RawConnection raw(port());
    raw.Send(
        "POST /functions/\xff\xfe%00 HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        "Connection: close\r\nContent-Length: 13\r\n\r\n{\"data\":null}");
    EXPECT_TRUE(raw.ClosedWithin(3s));
    EXPECT_EQ(Statuses(raw.received()), std::vector<int>{404}) << raw.received();
    auto body = raw.received().substr(raw.received().find("\r\n\r\n") + 4);
    auto json = nlohmann::json::parse(body, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << body;
    EXPECT_NE(json["error"]["message"].get<std::string>().find("\\xff\\xfe%00"), std::string::npos)
        << body;
}

TEST_P(Hostile, ARequestNotWholeInTimeIsAnswered408) {
    struct Case {
        std::string what, bytes;
    };
    const std::vector<Case> cases = {
        {"head cut short", "POST /functions/getGames HTTP/1.1\r\nHost: x\r\n"},
        {"body cut short", kJsonCall + "Content-Length: 100\r\n\r\n{\"da"},
        {"chunk cut short", kJsonCall + "Transfer-Encoding: chunked\r\n\r\n20\r\n{\"da"},
    };
    for (const auto& c : cases) {
        RawConnection raw(port());
        raw.Send(c.bytes);
        EXPECT_TRUE(raw.ClosedWithin(3s)) << c.what;
        EXPECT_EQ(Statuses(raw.received()), std::vector<int>{408}) << c.what;
    }
    // A connection that never began a request is closed without a word.
    RawConnection idle(port());
    EXPECT_TRUE(idle.ClosedWithin(4s));
    EXPECT_EQ(idle.received(), "");
}

TEST_P(Hostile, TheHealthCheckAnswersWhileTheStoreThreadsWait) {
    auto path = store_.substr(std::string("sqlite:").size());
    auto busy = StartServer({"--listen", "127.0.0.1:0", "--store", store_, "--store-threads", "1",
                             "--log-level", "error"});
    // Another process holds the write lock: the one store thread waits on it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    Api slow(busy->port());
    auto registering = std::async(std::launch::async, [&] { return slow.RegisterDevice("late"); });
    std::this_thread::sleep_for(200ms);
    const auto start = std::chrono::steady_clock::now();
    auto health = Request(busy->port(), "GET", "/healthz");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(health.status, 200);
    EXPECT_LT(took, 2s) << "the health check waited for the store";
    EXPECT_EQ(registering.wait_for(0s), std::future_status::timeout)
        << "the store thread was not held: the check shows nothing";
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_FALSE(registering.get().empty());
}

TEST_P(Hostile, TimingOptionsOutOfRangeAreRefusedAtStart) {
    for (const auto& [option, value] :
         std::vector<std::pair<std::string, std::string>>{{"--keepalive-ms", "0"},
                                                          {"--keepalive-ms", "5"},
                                                          {"--request-timeout-ms", "-1"},
                                                          {"--idle-timeout-ms", "0"},
                                                          {"--write-timeout-ms", "99999999"},
                                                          {"--stream-buffer-kib", "2"}}) {
        // `timeout` ends a server that took the value and went on serving (status 124).
        const std::string command = "timeout 5 '" + std::string(QUIZDOR_SERVER_BIN) +
                                    "' --listen 127.0.0.1:0 --store '" + store_ + "' " + option +
                                    " " + value + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char chunk[512];
        for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
        const int status = pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << option << " " << value;
        EXPECT_NE(out.find(option + " must be from"), std::string::npos) << out;
    }
}

TEST_P(Hostile, RateLimitsAnswer429WithRetryAfter) {
    auto limited =
        StartServer({"--listen", "127.0.0.1:0", "--store", store_, "--log-level", "error",
                     "--rate-registrations-per-address", "3", "--rate-calls-per-token", "5",
                     "--rate-create-games-per-token", "2", "--rate-submissions-per-address", "2",
                     "--rate-calls-per-address", "40"});
    const auto p = limited->port();
    Api client(p);
    auto expect429 = [](const HttpResult& r, const std::string& what) {
        EXPECT_EQ(r.status, 429) << what << ": " << r.body;
        EXPECT_GE(
            std::atoi(r.headers.count("retry-after") ? r.headers.at("retry-after").c_str() : "0"),
            1)
            << what;
    };
    auto ana = client.RegisterDevice("ana");
    auto bob = client.RegisterDevice("bob");
    client.RegisterDevice("carol");
    expect429(Request(p, "POST", "/auth/device", {{"Content-Type", "application/json"}},
                      R"({"deviceId":"dan"})"),
              "fourth registration");

    for (int i = 0; i < 5; ++i) EXPECT_EQ(client.Call("getGames", nullptr, ana).status, 200) << i;
    expect429(client.Call("getGames", nullptr, ana), "sixth call of one token");
    expect429(Request(p, "POST", "/functions/getGames",
                      {{"Content-Type", "application/json"}, {"Authorization", "BEARER  " + ana}},
                      R"({"data":null})"),
              "the same token with the scheme spelt otherwise");
    EXPECT_EQ(client.Call("getGames", nullptr, bob).status, 200) << "another token has its own";

    client.CreateGame("bob", bob, "Sport");
    client.CreateGame("bob", bob, "Film");
    expect429(client.Call("createGame",
                          {{"playerId", "bob"},
                           {"playerName", "Bob"},
                           {"categoryName", "Artă"},
                           {"language", "ro"},
                           {"questions", QuestionSet(1)}},
                          bob),
              "third createGame");

    // Distinct, complete proposals: only the limit may refuse them.
    auto form = [](int i) {
        return "question=Intrebarea+" + std::to_string(i) +
               "&category=Geografie&answerA=a&answerB=b&answerC=c&answerD=d&correctAnswer=A";
    };
    const Headers formType = {{"Content-Type", "application/x-www-form-urlencoded"}};
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Request(p, "POST", "/cerebrio/adauga_intrebari.php", formType, form(i)).status,
                  200);
    expect429(Request(p, "POST", "/cerebrio/adauga_intrebari.php", formType, form(2)),
              "third submission");

    // The address's own budget runs out too; the health check is never limited.
    HttpResult last;
    for (int i = 0; i < 40 && last.status != 429; ++i) last = Request(p, "GET", "/privacy");
    expect429(last, "the address's calls");
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Request(p, "GET", "/healthz").status, 200);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, Hostile, ::testing::Values(StoreKind::sqlite), StoreName);

TEST(RateLimiter, ABucketHoldsAMinuteAndRefillsSteadily) {
    server::RateLimiter limiter;
    const auto t0 = server::RateLimiter::Clock::now();
    for (int i = 0; i < 60; ++i) ASSERT_FALSE(limiter.Take("a", 60, t0)) << i;
    EXPECT_EQ(limiter.Take("a", 60, t0), 1);
    EXPECT_FALSE(limiter.Take("b", 60, t0)) << "keys are apart";
    EXPECT_FALSE(limiter.Take("a", 60, t0 + std::chrono::milliseconds(1000)));
    EXPECT_TRUE(limiter.Take("a", 60, t0 + std::chrono::milliseconds(1000)));
    // One a minute: the wait is told in whole seconds.
    EXPECT_FALSE(limiter.Take("slow", 1, t0));
    EXPECT_EQ(limiter.Take("slow", 1, t0 + std::chrono::seconds(15)), 45);
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(limiter.Take("off", 0, t0));
}

// Text with control characters would be stored differently by the two stores
// (PostgreSQL refuses or cuts at a NUL, SQLite keeps it): both refuse it alike.
class TextFields : public ServerTest {};

TEST_P(TextFields, ControlCharactersAreRefusedOnEveryTextField) {
    auto ana = api_->RegisterDevice("ana");
    const nlohmann::json create = {{"playerId", "ana"},
                                   {"playerName", "Ana"},
                                   {"categoryName", "Istorie"},
                                   {"language", "ro"},
                                   {"questions", QuestionSet(20, {"B"}, "Istorie")}};
    auto with = [&](const char* key, const std::string& value) {
        auto data = create;
        data[key] = value;
        return data;
    };
    auto questionWith = [&](const char* key, const std::string& value) {
        auto set = nlohmann::json::parse(QuestionSet(20, {"B"}, "Istorie"));
        set[1][key] = value;
        return with("questions", set.dump());
    };
    struct Case {
        std::string what;
        nlohmann::json data;
    };
    const std::vector<Case> cases = {
        {"NUL in the category", with("categoryName", std::string("Cat\0one", 7))},
        {"NUL in the player name", with("playerName", std::string("A\0", 2))},
        {"escape in the language", with("language", "r\x1bo")},
        {"line break in the player name", with("playerName", "A\nB")},
        {"DEL in the player name", with("playerName", "A\x7f")},
        {"C1 control in the player name", with("playerName", "A\xc2\x85")},
        // Text that would turn the lobby around or break its lines.
        {"right-to-left override in the player name", with("playerName",
                                                           "A\xe2\x80\xae"
                                                           "B")},
        {"left-to-right embedding in the player name", with("playerName",
                                                            "A\xe2\x80\xaa"
                                                            "B")},
        {"isolate in the category", with("categoryName", "Sport\xe2\x81\xa6")},
        {"pop isolate in the category", with("categoryName", "Sport\xe2\x81\xa9")},
        {"line separator in a question", questionWith("questionText", "Q\xe2\x80\xa8R")},
        {"paragraph separator in an answer", questionWith("answerA", "a\xe2\x80\xa9")},
        {"NUL in a question", questionWith("questionText", std::string("Q\0", 2))},
        {"tab in an answer", questionWith("answerC", "c\td")},
        {"NUL in a question's category", questionWith("categoryName", std::string("G\0x", 3))},
    };
    for (const auto& c : cases) {
        auto r = api_->Call("createGame", c.data, ana);
        EXPECT_EQ(r.status, 400) << c.what << ": " << r.body;
    }
    EXPECT_EQ(api_->Games(ana).size(), 0u) << "a refused game was stored";
    // Romanian text is not control characters.
    EXPECT_EQ(api_->Call("createGame", with("playerName", "Ștefan Țăran"), ana).status, 200);

    const Headers formType = {{"Content-Type", "application/x-www-form-urlencoded"}};
    auto form = [](const std::string& category, const std::string& question) {
        return "question=" + question + "&category=" + category +
               "&answerA=a&answerB=b&answerC=c&answerD=d&correctAnswer=A";
    };
    struct FormCase {
        std::string what, body;
        int status;
    };
    const std::vector<FormCase> forms = {
        {"NUL in the category", form("Istorie.txt%00evil", "Q"), 400},
        {"line break in the category", form("Ist%0Aorie", "Q"), 400},
        {"NUL in the question", form("Istorie", "a%00b"), 400},
        {"escape in the question", form("Istorie", "a%1Bb"), 400},
        {"right-to-left override in the question", form("Istorie", "a%E2%80%AEb"), 400},
        {"isolate in the category", form("Istorie%E2%81%A6", "Q"), 400},
        {"NUL in a field name", form("Istorie", "Q") + "&x%00=1", 400},
        {"line breaks in the question", form("Istorie", "two%0D%0Alines"), 200},
    };
    for (const auto& f : forms) {
        auto r = Request(port(), "POST", "/cerebrio/adauga_intrebari.php", formType, f.body);
        EXPECT_EQ(r.status, f.status) << f.what << ": " << r.body;
    }
    auto [status, listed] = RunServerCommand({"submissions", "list", "--store", store_});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 1) << listed;
}

QUIZDOR_STORE_SUITES(TextFields);

}  // namespace
}  // namespace quizdor::test
