// An answer from a known token runs from the network thread to the store's writer and
// back, without a thread waiting on the store: it must answer exactly as the blocking
// way does, and only take the requests it can serve.
#include "server/clock.h"
#include "server/game_rules.h"
#include "server/game_service.h"
#include "server/router.h"
#include "server/store/sqlite_store.h"
#include "tests/server/test_support.h"

#include <gtest/gtest.h>

#include <future>

namespace quizdor::test {
namespace {

using server::HttpRequest;
using server::HttpResponse;

class AnswerPath : public ::testing::Test {
  protected:
    void SetUp() override {
        store_ = server::OpenSqliteStore(TempFolder() + "/server.db");
        service_ = std::make_unique<server::GameService>(*store_);
        router_ = std::make_unique<server::Router>(*service_);
        for (const char* id : {"ana", "bob", "cleo"})
            tokens_[id] = service_->RegisterDevice({{"deviceId", id}});
    }

    HttpRequest Call(const std::string& function, const std::string& token, std::string body,
                     std::string contentType = "application/json") const {
        HttpRequest r;
        r.method = "POST";
        r.path = "/functions/" + function;
        r.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", contentType}};
        r.body = std::move(body);
        r.remoteAddress = "127.0.0.1";
        return r;
    }
    HttpRequest Answer(const std::string& player, const std::string& token, const std::string& game,
                       const std::string& letter) const {
        nlohmann::json data = {
            {"playerId", player}, {"answerLetter", letter}, {"emote", 1}, {"gameId", game}};
        return Call("sendAnswer", token, nlohmann::json({{"data", data}}).dump());
    }
    // A started match of ana and bob.
    std::string Match() {
        std::string id;
        for (const char* player : {"ana", "bob"}) {
            nlohmann::json data = {{"playerId", player},
                                   {"playerName", player},
                                   {"categoryName", "Sport"},
                                   {"language", "ro"},
                                   {"questions", QuestionSet(20)}};
            auto r = router_->Handle(
                Call("createGame", tokens_[player], nlohmann::json({{"data", data}}).dump()));
            EXPECT_EQ(r.status, 200) << r.body;
            id = nlohmann::json::parse(r.body)["result"].get<std::string>();
        }
        return id;
    }

    // The response of the way that does not wait; nullopt when it refused to start.
    std::optional<HttpResponse> WithoutWaiting(const HttpRequest& request) {
        std::promise<HttpResponse> response;
        auto result = response.get_future();
        if (!router_->HandleWithoutWaiting(
                request, [&](HttpResponse r) { response.set_value(std::move(r)); }))
            return std::nullopt;
        EXPECT_EQ(result.wait_for(10s), std::future_status::ready);
        return result.get();
    }

    std::unique_ptr<server::Store> store_;
    std::unique_ptr<server::GameService> service_;
    std::unique_ptr<server::Router> router_;
    std::map<std::string, std::string> tokens_;
};

TEST_F(AnswerPath, AnswersAsTheBlockingWayDoes) {
    // Two identical matches: each request goes the blocking way on one and the other way
    // on the other, in the same order.
    const auto blocking = Match();
    const auto direct = Match();
    ASSERT_NE(blocking, direct);
    struct Case {
        const char* what;
        std::function<HttpRequest(const std::string& game)> request;
        int status;
    };
    const std::vector<Case> cases = {
        {"a letter other than A-D", [&](auto& g) { return Answer("ana", tokens_["ana"], g, "Z"); },
         400},
        {"another player's id", [&](auto& g) { return Answer("ana", tokens_["cleo"], g, "A"); },
         403},
        {"a player outside the game",
         [&](auto& g) { return Answer("cleo", tokens_["cleo"], g, "A"); }, 403},
        {"no such game",
         [&](auto&) { return Answer("ana", tokens_["ana"], "AAAAAAAAAAAAAAAAAAAA", "A"); }, 404},
        {"not JSON", [&](auto&) { return Call("sendAnswer", tokens_["ana"], "{"); }, 400},
        {"no data", [&](auto&) { return Call("sendAnswer", tokens_["ana"], "{}"); }, 400},
        {"another media type",
         [&](auto&) { return Call("sendAnswer", tokens_["ana"], "{}", "text/plain"); }, 415},
        {"an answer", [&](auto& g) { return Answer("ana", tokens_["ana"], g, "A"); }, 200},
        {"a second answer to the same question",
         [&](auto& g) { return Answer("ana", tokens_["ana"], g, "B"); }, 409},
        {"the answer that closes the question",
         [&](auto& g) { return Answer("bob", tokens_["bob"], g, "B"); }, 200},
        {"an answer during the reveal",
         [&](auto& g) { return Answer("bob", tokens_["bob"], g, "C"); }, 409},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto expected = router_->Handle(c.request(blocking));
        EXPECT_EQ(expected.status, c.status) << expected.body;
        auto got = WithoutWaiting(c.request(direct));
        ASSERT_TRUE(got.has_value()) << "a known token's answer does not wait";
        EXPECT_EQ(got->status, expected.status);
        EXPECT_EQ(got->body, expected.body);
        EXPECT_EQ(got->headers, expected.headers);
    }
    // Both matches stored the same answers.
    auto a = store_->LoadGame(blocking), b = store_->LoadGame(direct);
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
    service_ = std::make_unique<server::GameService>(*store_, timing);
    router_ = std::make_unique<server::Router>(*service_);
    for (bool waiting : {true, false}) {
        SCOPED_TRACE(waiting ? "blocking way" : "without waiting");
        const auto id = Match();
        auto send = [&](const char* player, const char* letter) {
            auto request = Answer(player, tokens_[player], id, letter);
            auto response = waiting ? router_->Handle(request) : *WithoutWaiting(request);
            EXPECT_EQ(response.status, 200) << response.body;
        };
        send("ana", "A");
        const auto before = store_->LoadGame(id)->version;
        send("bob", "B");
        auto after = store_->LoadGame(id);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->version, before + 1);
        EXPECT_EQ(after->value["current"], 1);
        EXPECT_EQ(after->value["open"], true);
        EXPECT_EQ(after->value["players"]["bob"]["answers"].size(), 1u) << "the close is there";
        EXPECT_FALSE(after->value["questions"][1].contains("correctAnswer"));
        EXPECT_FALSE(server::NextDue(*after, timing).value() <= server::NowMs())
            << "nothing is due before the new question's deadline";
    }
}

TEST_F(AnswerPath, TakesOnlyAnswersFromKnownTokens) {
    const auto game = Match();
    auto dan = service_->RegisterDevice({{"deviceId", "dan"}});
    // Not verified yet: the store must check the token, on the blocking way.
    EXPECT_FALSE(WithoutWaiting(Answer("dan", dan, game, "A")).has_value());
    EXPECT_FALSE(WithoutWaiting(Answer("ana", "0123", game, "A")).has_value());
    auto refused = router_->Handle(Answer("ana", "0123", game, "A"));
    EXPECT_EQ(refused.status, 401);
    // Other functions and other methods always go the blocking way.
    EXPECT_FALSE(WithoutWaiting(Call("getGames", tokens_["ana"], R"({"data":null})")).has_value());
    auto get = Answer("ana", tokens_["ana"], game, "A");
    get.method = "GET";
    EXPECT_FALSE(WithoutWaiting(get).has_value());
    EXPECT_EQ(router_->Handle(get).status, 405);
}

}  // namespace
}  // namespace quizdor::test
