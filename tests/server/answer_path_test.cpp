// An answer from a known token runs from the network thread to the store's writer and
// back, without a thread waiting on the store: it must answer exactly as the blocking
// way does, and only take the requests it can serve.
#include <gtest/gtest.h>

#include <future>

#include "server/clock.h"
#include "server/game_rules.h"
#include "server/game_service.h"
#include "server/router.h"
#include "server/store/sqlite_store.h"
#include "tests/server/test_support.h"

namespace quizdor::test {
namespace {

using server::HttpRequest;
using server::HttpResponse;

class AnswerPath : public ::testing::Test {
  protected:
    void SetUp() override {
        store = server::openSqliteStore(tempFolder() + "/server.db");
        service = std::make_unique<server::GameService>(*store);
        router = std::make_unique<server::Router>(*service);
        for (const char* id : {"ana", "bob", "cleo"})
            tokens[id] = service->registerDevice({{"deviceId", id}});
    }

    HttpRequest call(const std::string& function, const std::string& token, std::string body,
                     std::string contentType = "application/json") const {
        HttpRequest r;
        r.method = "POST";
        r.path = "/functions/" + function;
        r.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", contentType}};
        r.body = std::move(body);
        r.remoteAddress = "127.0.0.1";
        return r;
    }
    HttpRequest answer(const std::string& player, const std::string& token, const std::string& game,
                       const std::string& letter) const {
        nlohmann::json data = {
            {"playerId", player}, {"answerLetter", letter}, {"emote", 1}, {"gameId", game}};
        return call("sendAnswer", token, nlohmann::json({{"data", data}}).dump());
    }
    // A started match of ana and bob.
    std::string match() {
        std::string id;
        for (const char* player : {"ana", "bob"}) {
            nlohmann::json data = {{"playerId", player},
                                   {"playerName", player},
                                   {"categoryName", "Sport"},
                                   {"language", "ro"},
                                   {"questions", questionSet(20)}};
            auto r = router->handle(
                call("createGame", tokens[player], nlohmann::json({{"data", data}}).dump()));
            EXPECT_EQ(r.status, 200) << r.body;
            id = nlohmann::json::parse(r.body)["result"].get<std::string>();
        }
        return id;
    }

    // The response of the way that does not wait; nullopt when it refused to start.
    std::optional<HttpResponse> withoutWaiting(const HttpRequest& request) {
        std::promise<HttpResponse> response;
        auto result = response.get_future();
        if (!router->handleWithoutWaiting(
                request, [&](HttpResponse r) { response.set_value(std::move(r)); }))
            return std::nullopt;
        EXPECT_EQ(result.wait_for(10s), std::future_status::ready);
        return result.get();
    }

    std::unique_ptr<server::Store> store;
    std::unique_ptr<server::GameService> service;
    std::unique_ptr<server::Router> router;
    std::map<std::string, std::string> tokens;
};

TEST_F(AnswerPath, AnswersAsTheBlockingWayDoes) {
    // Two identical matches: each request goes the blocking way on one and the other way
    // on the other, in the same order.
    const auto blocking = match();
    const auto direct = match();
    ASSERT_NE(blocking, direct);
    struct Case {
        const char* what;
        std::function<HttpRequest(const std::string& game)> request;
        int status;
    };
    const std::vector<Case> cases = {
        {"a letter other than A-D", [&](auto& g) { return answer("ana", tokens["ana"], g, "Z"); },
         400},
        {"another player's id", [&](auto& g) { return answer("ana", tokens["cleo"], g, "A"); },
         403},
        {"a player outside the game",
         [&](auto& g) { return answer("cleo", tokens["cleo"], g, "A"); }, 403},
        {"no such game",
         [&](auto&) { return answer("ana", tokens["ana"], "AAAAAAAAAAAAAAAAAAAA", "A"); }, 404},
        {"not JSON", [&](auto&) { return call("sendAnswer", tokens["ana"], "{"); }, 400},
        {"no data", [&](auto&) { return call("sendAnswer", tokens["ana"], "{}"); }, 400},
        {"another media type",
         [&](auto&) { return call("sendAnswer", tokens["ana"], "{}", "text/plain"); }, 415},
        {"an answer", [&](auto& g) { return answer("ana", tokens["ana"], g, "A"); }, 200},
        {"a second answer to the same question",
         [&](auto& g) { return answer("ana", tokens["ana"], g, "B"); }, 409},
        {"the answer that closes the question",
         [&](auto& g) { return answer("bob", tokens["bob"], g, "B"); }, 200},
        {"an answer during the reveal",
         [&](auto& g) { return answer("bob", tokens["bob"], g, "C"); }, 409},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto expected = router->handle(c.request(blocking));
        EXPECT_EQ(expected.status, c.status) << expected.body;
        auto got = withoutWaiting(c.request(direct));
        ASSERT_TRUE(got.has_value()) << "a known token's answer does not wait";
        EXPECT_EQ(got->status, expected.status);
        EXPECT_EQ(got->body, expected.body);
        EXPECT_EQ(got->headers, expected.headers);
    }
    // Both matches stored the same answers.
    auto a = store->loadGame(blocking), b = store->loadGame(direct);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->version, b->version);
    EXPECT_EQ(a->value["players"]["ana"]["score"], b->value["players"]["ana"]["score"]);
    EXPECT_EQ(a->value["players"]["bob"]["answers"], b->value["players"]["bob"]["answers"]);
    EXPECT_EQ(b->value["players"]["bob"]["score"], 1);
}

// Without a reveal pause, the answer that closes a question opens the next in the same
// change: one version, so its streams get one event and the clock has nothing to do.
TEST_F(AnswerPath, WithoutARevealTheClosingAnswerOpensTheNextQuestion) {
    server::MatchTiming timing;
    timing.revealMs = 0;
    service = std::make_unique<server::GameService>(*store, timing);
    router = std::make_unique<server::Router>(*service);
    for (bool waiting : {true, false}) {
        SCOPED_TRACE(waiting ? "blocking way" : "without waiting");
        const auto id = match();
        auto send = [&](const char* player, const char* letter) {
            auto request = answer(player, tokens[player], id, letter);
            auto response = waiting ? router->handle(request) : *withoutWaiting(request);
            EXPECT_EQ(response.status, 200) << response.body;
        };
        send("ana", "A");
        const auto before = store->loadGame(id)->version;
        send("bob", "B");
        auto after = store->loadGame(id);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->version, before + 1);
        EXPECT_EQ(after->value["current"], 1);
        EXPECT_EQ(after->value["open"], true);
        EXPECT_EQ(after->value["players"]["bob"]["answers"].size(), 1u) << "the close is there";
        EXPECT_FALSE(after->value["questions"][1].contains("correctAnswer"));
        EXPECT_FALSE(server::nextDue(*after, timing).value() <= server::nowMs())
            << "nothing is due before the new question's deadline";
    }
}

TEST_F(AnswerPath, TakesOnlyAnswersFromKnownTokens) {
    const auto game = match();
    auto dan = service->registerDevice({{"deviceId", "dan"}});
    // Not verified yet: the store must check the token, on the blocking way.
    EXPECT_FALSE(withoutWaiting(answer("dan", dan, game, "A")).has_value());
    EXPECT_FALSE(withoutWaiting(answer("ana", "0123", game, "A")).has_value());
    auto refused = router->handle(answer("ana", "0123", game, "A"));
    EXPECT_EQ(refused.status, 401);
    // Other functions and other methods always go the blocking way.
    EXPECT_FALSE(withoutWaiting(call("getGames", tokens["ana"], R"({"data":null})")).has_value());
    auto get = answer("ana", tokens["ana"], game, "A");
    get.method = "GET";
    EXPECT_FALSE(withoutWaiting(get).has_value());
    EXPECT_EQ(router->handle(get).status, 405);
}

}  // namespace
}  // namespace quizdor::test
