// The analytics batch endpoint and its summary command.
#include "tests/server/server_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace quizdor::test {
namespace {

class Analytics : public ServerTest {
  protected:
    HttpResult Post(const std::string& body, std::uint16_t to = 0, std::string token = "") {
        if (token.empty()) token = api_->readerToken();
        return Request(to ? to : port(), "POST", "/analytics/events",
                       {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}},
                       body);
    }
    std::string Summary() {
        auto [status, out] = RunServerCommand({"analytics", "summary", "--store", store_});
        EXPECT_EQ(status, 0);
        return out;
    }
    // The count the summary gives for `name / parameter`; 0 when it lists none.
    long Counted(const std::string& out, const std::string& label) {
        auto at = out.find(label + "  ");
        if (at == std::string::npos) return 0;
        return std::atol(out.c_str() + out.find_first_not_of(' ', at + label.size()));
    }
};

nlohmann::json Event(const std::string& name, const std::string& parameter) {
    return {{"name", name},
            {"parameter", parameter},
            {"value", "OnLevelWasLoaded"},
            {"time", 1766563200000},
            {"device", "d-1"}};
}

TEST_P(Analytics, BatchesAreStoredAndCounted) {
    nlohmann::json batch = {Event("SceneLoaded", "joc"), Event("SceneLoaded", "joc"),
                            Event("SceneLoaded", "meniu"), Event("LoadScene", "OnlineGame")};
    auto r = Post(batch.dump());
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(nlohmann::json::parse(r.body)["stored"], 4);
    std::string out = Summary();
    auto joc = out.find("SceneLoaded / joc");
    ASSERT_NE(joc, std::string::npos) << out;
    EXPECT_NE(out.find("2", joc), std::string::npos) << out;
    EXPECT_LT(joc, out.find("SceneLoaded / meniu")) << "most frequent first: " << out;
    EXPECT_NE(out.find("LoadScene / OnlineGame"), std::string::npos) << out;
}

TEST_P(Analytics, MalformedBatchesAreRefusedWholeAndStoreNothing) {
    auto good = Event("SceneLoaded", "joc");
    auto with = [&](const char* key, nlohmann::json v) {
        auto e = good;
        if (v.is_null())
            e.erase(key);
        else
            e[key] = v;
        return nlohmann::json::array({good, e}).dump();
    };
    nlohmann::json tooMany = nlohmann::json::array();
    for (int i = 0; i < 501; ++i) tooMany.push_back(good);
    struct Case {
        std::string body;
        const char* says;
    } cases[] = {
        {"not json", "not valid JSON"},
        {R"({"name": "x"})", "array"},
        {"[]", "no events"},
        {tooMany.dump(), "at most 500"},
        {with("name", nullptr), "event 1: 'name' must be a text"},
        {with("name", ""), "'name' is empty"},
        {with("value", 3), "'value' must be a text"},
        {with("parameter", std::string(129, 'p')), "longer than 128"},
        {with("device", "a\nb"), "control characters"},
        {with("value", "a\xc2\x85"), "control characters"},
        {with("parameter",
              "a\xe2\x80\xae"
              "b"),
         "control characters"},
        {with("time", -1), "'time'"},
        {with("time", 1.5), "'time'"},
        {with("extra", "x"), "unknown key 'extra'"},
    };
    for (auto& c : cases) {
        auto r = Post(c.body);
        EXPECT_EQ(r.status, 400) << c.says;
        EXPECT_NE(r.body.find("INVALID_ARGUMENT"), std::string::npos) << r.body;
        EXPECT_NE(r.body.find(c.says), std::string::npos) << r.body;
    }
    EXPECT_EQ(Request(port(), "POST", "/analytics/events", {{"Content-Type", "text/plain"}},
                      nlohmann::json::array({good}).dump())
                  .status,
              415);
    EXPECT_NE(Summary().find("no analytics events"), std::string::npos)
        << "a refused batch left events behind";
}

// One address filled 819 MB in a minute when events needed no token and had no quota.
TEST_P(Analytics, OnlyAVerifiedDeviceMayPostAndThenWithinItsDaysQuota) {
    const std::string batch = nlohmann::json::array({Event("SceneLoaded", "joc")}).dump();
    const Headers json = {{"Content-Type", "application/json"}};
    for (const auto& headers :
         {json, Headers{{"Content-Type", "application/json"},
                        {"Authorization", "Bearer " + std::string(64, 'f')}}}) {
        auto r = Request(port(), "POST", "/analytics/events", headers, batch);
        EXPECT_EQ(r.status, 401) << r.body;
    }
    EXPECT_NE(Summary().find("no analytics events"), std::string::npos);

    auto limited =
        StartServer({"--listen", "127.0.0.1:0", "--store", store_, "--log-level", "error",
                     "--analytics-events-per-day", "10", "--analytics-kib-per-day", "2"});
    const auto ana = api_->RegisterDevice("ana");
    const auto bob = api_->RegisterDevice("bob");
    auto events = [](int n, std::size_t valueBytes = 10) {
        nlohmann::json out = nlohmann::json::array();
        for (int i = 0; i < n; ++i) {
            auto e = Event("Quota", "p");
            e["value"] = std::string(valueBytes, 'v');
            out.push_back(e);
        }
        return out.dump();
    };
    struct Step {
        const char* what;
        std::string token, body;
        int status;
    };
    const std::vector<Step> steps = {
        {"six events", ana, events(6), 200},
        {"five more would pass ten", ana, events(5), 429},
        {"four more make ten", ana, events(4), 200},
        {"one past ten", ana, events(1), 429},
        {"another device has its own", bob, events(3), 200},
        {"long values", bob, events(3, 250), 200},
        {"then its 2 KiB run out before its events", bob, events(4, 250), 429},
    };
    for (const auto& step : steps) {
        auto r = Post(step.body, limited->port(), step.token);
        EXPECT_EQ(r.status, step.status) << step.what << ": " << r.body;
        if (step.status == 429) {
            const int wait = std::atoi(r.headers["retry-after"].c_str());
            EXPECT_GE(wait, 1) << step.what;
            EXPECT_LE(wait, 86400) << step.what;
        }
    }
    EXPECT_EQ(Counted(Summary(), "Quota / p"), 6 + 4 + 3 + 3);
}

TEST_P(Analytics, EveryEventIsStoredAsTheVerifiedDevices) {
    auto e = Event("SceneLoaded", "joc");
    e["device"] = "someone-else";
    ASSERT_EQ(Post(nlohmann::json::array({e}).dump()).status, 200);
    auto path = store_.rfind("sqlite:", 0) == 0 ? store_.substr(7) : std::string();
    if (path.empty()) return;  // the summary does not list devices; SQLite shows it
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT device FROM analytics_events", -1, &stmt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
              std::string("node-reader"));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// Four addresses filled 2.17 GB in 20 s: the operator's bound holds whatever the
// quotas, and the oldest rows are the ones that go.
TEST_P(Analytics, TheTableStaysWithinItsBoundDroppingTheOldestFirst) {
    auto bounded =
        StartServer({"--listen", "127.0.0.1:0", "--store", store_, "--log-level", "error",
                     "--analytics-events-per-day", "0", "--analytics-kib-per-day", "0",
                     "--analytics-max-mb", "1", "--rate-calls-per-token", "0"});
    const int batches = 60, perBatch = 80;
    for (int b = 0; b < batches; ++b) {
        nlohmann::json batch = nlohmann::json::array();
        for (int i = 0; i < perBatch; ++i) {
            auto e = Event("Fill", "b" + std::to_string(b));
            e["value"] = std::string(250, 'v');
            batch.push_back(e);
        }
        ASSERT_EQ(Post(batch.dump(), bounded->port()).status, 200) << b;
    }
    const auto out = Summary();
    long kept = 0;
    for (int b = 0; b < batches; ++b) kept += Counted(out, "Fill / b" + std::to_string(b));
    // Each event counts its texts ("Fill", "bN", the value, "node-reader") and a row's
    // fixed part.
    const long shortest = 4 + 2 + 250 + 11 + 48, longest = shortest + 1;
    EXPECT_LE(kept * shortest, 1024L * 1024) << out;
    EXPECT_GE(kept * longest, 1024L * 1024 - 500 * longest) << "more went than the bound needs";
    EXPECT_EQ(Counted(out, "Fill / b0"), 0) << "the oldest batch was kept: " << out;
    EXPECT_EQ(Counted(out, "Fill / b" + std::to_string(batches - 1)), perBatch) << out;
}

QUIZDOR_STORE_SUITES(Analytics);

}  // namespace
}  // namespace quizdor::test
