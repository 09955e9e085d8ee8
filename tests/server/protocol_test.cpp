// The wire protocol over real HTTP on loopback: functions, errors, identity.
#include "server/clock.h"
#include "tests/server/server_fixture.h"

#include <gtest/gtest.h>

namespace quizdor::test {
namespace {

class Protocol : public ServerTest {};

void ExpectError(const HttpResult& r, int status, const std::string& statusWord,
                 const std::string& what) {
    EXPECT_EQ(r.status, status) << what << ": " << r.body;
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << what << ": " << r.body;
    ASSERT_TRUE(body.contains("error")) << what;
    EXPECT_EQ(body["error"]["status"], statusWord) << what;
    EXPECT_TRUE(body["error"]["message"].is_string() &&
                !body["error"]["message"].get<std::string>().empty())
        << what;
}

TEST_P(Protocol, AGameFromMatchmakingToItsEnd) {
    auto ana = api_->RegisterDevice("ana");
    auto bob = api_->RegisterDevice("bob");
    auto game = api_->CreateGame("ana", ana, "Sport", "ro", QuestionSet(20, {"A", "B", "C", "D"}));

    auto listed = api_->Games(ana);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], game);
    EXPECT_EQ(listed[0]["ended"], false);
    EXPECT_EQ(listed[0]["maxPlayers"], 2);
    EXPECT_TRUE(listed[0]["name"].is_string());
    EXPECT_TRUE(listed[0]["emote"].is_number_integer());
    EXPECT_TRUE(listed[0]["emoteDate"].is_number_integer());
    EXPECT_TRUE(listed[0]["players"].contains("ana"));

    ExpectError(api_->Answer("ana", ana, game, "A"), 409, "FAILED_PRECONDITION",
                "answer before the game is full");

    // Bob's questions are not used: the game keeps its creator's.
    EXPECT_EQ(api_->CreateGame("bob", bob, "Sport", "ro", QuestionSet(5)), game);
    auto node = api_->Node(game);
    for (const auto* key : {"players", "maxPlayers", "emote", "emoteDate", "questions"}) {
        EXPECT_TRUE(node.contains(key)) << key;
    }
    EXPECT_EQ(node["players"].size(), 2u);
    EXPECT_EQ(node["questions"].size(), 1u) << "only the open question is in the node";
    EXPECT_EQ(node["questionCount"], 20);

    for (int i = 0; i < 20; ++i) {
        // Ana always answers A (right on questions 0, 4, ...); Bob times out on even
        // questions and answers D on odd ones (right on 3, 7, ...).
        api_->WaitForOpen(game, i);
        auto before = server::NowMs();
        ASSERT_EQ(api_->Answer("ana", ana, game, "A", 1).status, 200);
        ASSERT_EQ(api_->AnswerTo("bob", bob, game, i % 2 == 0 ? "-1" : "D", i, i).status, 200);
        if (i == 10) {
            auto mid = api_->Node(game);
            EXPECT_EQ(mid["emote"], 10);
            EXPECT_GE(mid["emoteDate"].get<std::int64_t>(), before);
            EXPECT_LE(mid["emoteDate"].get<std::int64_t>(), server::NowMs());
            EXPECT_EQ(mid["ended"], false);
        }
    }
    node = api_->Node(game);
    EXPECT_EQ(node["ended"], true);
    EXPECT_EQ(node["players"]["ana"]["score"], 5);
    EXPECT_EQ(node["players"]["bob"]["score"], 5);
    EXPECT_EQ(node["players"]["bob"]["answers"][0], "-1");
    EXPECT_TRUE(node.contains("winner") && node["winner"].is_null()) << "a tie has no winner";
    ExpectError(api_->Answer("ana", ana, game, "A"), 409, "FAILED_PRECONDITION",
                "answer after the end");
    EXPECT_EQ(api_->Games(bob)[0]["ended"], true);
}

TEST_P(Protocol, MatchmakingSeatsByCategoryAndLanguage) {
    std::map<std::string, std::string> token;
    for (const auto* p : {"p1", "p2", "p3", "p4", "p5"}) token[p] = api_->RegisterDevice(p);
    auto sportRo = api_->CreateGame("p1", token["p1"], "Sport", "ro");
    EXPECT_EQ(api_->CreateGame("p1", token["p1"], "Sport", "ro"), sportRo)
        << "asking again keeps the same seat";
    auto sportEn = api_->CreateGame("p2", token["p2"], "Sport", "en");
    auto arta = api_->CreateGame("p3", token["p3"], "Artă", "ro");
    EXPECT_NE(sportEn, sportRo);
    EXPECT_NE(arta, sportRo);
    EXPECT_NE(arta, sportEn);
    EXPECT_EQ(api_->CreateGame("p4", token["p4"], "Sport", "ro"), sportRo);
    // The game is full now: the next player opens a new one.
    auto next = api_->CreateGame("p5", token["p5"], "Sport", "ro");
    EXPECT_NE(next, sportRo);
    EXPECT_EQ(api_->Node(sportRo)["players"].size(), 2u);
    EXPECT_EQ(api_->Node(next)["players"].size(), 1u);
    EXPECT_EQ(api_->Games(token["p1"]).size(), 4u);
}

TEST_P(Protocol, ConcurrentCreatorsArePairedExactlyOnce) {
    constexpr int kPlayers = 8;
    std::vector<std::string> tokens;
    for (int i = 0; i < kPlayers; ++i)
        tokens.push_back(api_->RegisterDevice("c" + std::to_string(i)));
    std::vector<std::string> ids(kPlayers);
    std::vector<std::thread> threads;
    for (int i = 0; i < kPlayers; ++i) {
        threads.emplace_back([&, i] {
            ids[i] = api_->CreateGame("c" + std::to_string(i), tokens[i], "Film", "ro");
        });
    }
    for (auto& t : threads) t.join();
    std::map<std::string, int> seats;
    for (const auto& id : ids) ++seats[id];
    EXPECT_EQ(seats.size(), kPlayers / 2u);
    for (const auto& [id, count] : seats) EXPECT_EQ(count, 2) << id;
}

TEST_P(Protocol, IdentityIsCheckedOnEveryCall) {
    auto ana = api_->RegisterDevice("ana");
    auto bob = api_->RegisterDevice("bob");
    auto eve = api_->RegisterDevice("eve");
    ExpectError(Request(port(), "POST", "/auth/device", {{"Content-Type", "application/json"}},
                        R"({"deviceId":"ana"})"),
                409, "ALREADY_EXISTS", "second registration");
    ExpectError(Request(port(), "POST", "/auth/device", {{"Content-Type", "application/json"}},
                        R"({"deviceId":"a/b"})"),
                400, "INVALID_ARGUMENT", "bad device id");
    auto game = api_->CreateGame("ana", ana, "Sport");
    api_->CreateGame("bob", bob, "Sport");

    struct Case {
        std::string what;
        std::vector<std::pair<std::string, std::string>> auth;
        std::string player;
        int status = 401;
        std::string word = "UNAUTHENTICATED";
    };
    // 401 for a missing or unknown token, 403 for a good token naming someone else.
    const std::vector<Case> cases = {
        {"no token", {}, "ana"},
        {"unknown token", {{"Authorization", "Bearer " + std::string(64, 'a')}}, "ana"},
        {"not a bearer", {{"Authorization", "Basic " + ana}}, "ana"},
        {"empty bearer", {{"Authorization", "Bearer "}}, "ana"},
        {"scheme without a space", {{"Authorization", "Bearer" + ana}}, "ana"},
        {"someone else's token",
         {{"Authorization", "Bearer " + bob}},
         "ana",
         403,
         "PERMISSION_DENIED"},
        {"someone else's token, lower-case scheme",
         {{"Authorization", "bearer " + bob}},
         "ana",
         403,
         "PERMISSION_DENIED"},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> headers = {
            {"Content-Type", "application/json"}};
        headers.insert(headers.end(), c.auth.begin(), c.auth.end());
        nlohmann::json answer = {
            {"data",
             {{"playerId", c.player}, {"answerLetter", "A"}, {"emote", 1}, {"gameId", game}}}};
        auto answered = Request(port(), "POST", "/functions/sendAnswer", headers, answer.dump());
        ExpectError(answered, c.status, c.word, c.what + " (sendAnswer)");
        EXPECT_EQ(answered.headers["www-authenticate"], c.status == 401 ? "Bearer" : "") << c.what;
        nlohmann::json create = {{"data",
                                  {{"playerId", c.player},
                                   {"playerName", "x"},
                                   {"categoryName", "Sport"},
                                   {"language", "ro"},
                                   {"questions", QuestionSet(20)}}}};
        ExpectError(Request(port(), "POST", "/functions/createGame", headers, create.dump()),
                    c.status, c.word, c.what + " (createGame)");
        if (c.status == 401) {
            ExpectError(Request(port(), "GET", "/db/games/" + game, c.auth), 401, "UNAUTHENTICATED",
                        c.what + " (reading the node)");
        }
    }
    // The scheme is case-insensitive.
    for (const auto* scheme : {"bearer ", "BEARER ", "BeArEr   "}) {
        auto r = Request(port(), "POST", "/functions/getGames",
                         {{"Content-Type", "application/json"}, {"Authorization", scheme + ana}},
                         R"({"data":null})");
        EXPECT_EQ(r.status, 200) << scheme << ": " << r.body;
        EXPECT_EQ(
            Request(port(), "GET", "/db/games/" + game, {{"Authorization", scheme + ana}}).status,
            200)
            << scheme;
    }
    ExpectError(Request(port(), "POST", "/functions/getGames",
                        {{"Content-Type", "application/json"}}, R"({"data":null})"),
                401, "UNAUTHENTICATED", "getGames without a token");

    // A registered player who does not sit in the game may not answer in it.
    ExpectError(api_->Answer("eve", eve, game, "A"), 403, "PERMISSION_DENIED",
                "answer from outside the game");
    auto node = api_->Node(game);
    EXPECT_EQ(node["players"]["ana"]["answers"].size(), 0u);
    EXPECT_EQ(node["players"].size(), 2u);
    EXPECT_EQ(api_->Games(ana).size(), 1u);
}

TEST_P(Protocol, BadInputIsRefusedAndChangesNothing) {
    auto ana = api_->RegisterDevice("ana");
    auto bob = api_->RegisterDevice("bob");
    auto game = api_->CreateGame("ana", ana, "Sport");
    api_->CreateGame("bob", bob, "Sport");
    const auto before = api_->Node(game);
    const auto gamesBefore = api_->Games(ana);

    const nlohmann::json answer = {
        {"playerId", "ana"}, {"answerLetter", "A"}, {"emote", 1}, {"gameId", game}};
    const nlohmann::json create = {{"playerId", "ana"},
                                   {"playerName", "Ana"},
                                   {"categoryName", "Artă"},
                                   {"language", "ro"},
                                   {"questions", QuestionSet(20, {"B"}, "Artă")}};
    auto with = [](nlohmann::json j, const char* key, nlohmann::json value) {
        j[key] = std::move(value);
        return nlohmann::json({{"data", j}}).dump();
    };
    auto without = [](nlohmann::json j, const char* key) {
        j.erase(key);
        return nlohmann::json({{"data", j}}).dump();
    };
    auto noText = nlohmann::json::parse(QuestionSet(20, {"B"}, "Artă"));
    noText[2].erase("questionText");
    // Sets of the right shape that a server without a bank still refuses.
    auto ownSet = [&](std::size_t count, const char* key, const std::string& value) {
        auto set = nlohmann::json::parse(QuestionSet(count, {"B"}, "Artă"));
        if (key) set[count - 1][key] = value;
        return with(create, "questions", set.dump());
    };

    struct Case {
        std::string what, function, body;
        int status;
    };
    const std::vector<Case> cases = {
        {"malformed JSON", "sendAnswer", R"({"data": {"playerId": "ana",)", 400},
        {"no data key", "sendAnswer", answer.dump(), 400},
        {"data not an object", "sendAnswer", R"({"data": [1, 2]})", 400},
        {"body not an object", "sendAnswer", "[]", 400},
        {"missing letter", "sendAnswer", without(answer, "answerLetter"), 400},
        {"missing game id", "sendAnswer", without(answer, "gameId"), 400},
        {"letter outside A-D", "sendAnswer", with(answer, "answerLetter", "E"), 400},
        {"lower-case letter", "sendAnswer", with(answer, "answerLetter", "a"), 400},
        {"emote as text", "sendAnswer", with(answer, "emote", "1"), 400},
        {"fractional emote", "sendAnswer", with(answer, "emote", 1.5), 400},
        {"emote past 32 bits", "sendAnswer", with(answer, "emote", 1LL << 40), 400},
        {"game id escaping the path", "sendAnswer", with(answer, "gameId", "../games"), 400},
        {"game id too long", "sendAnswer", with(answer, "gameId", std::string(65, 'x')), 400},
        {"unknown game", "sendAnswer", with(answer, "gameId", "NoSuchGame"), 404},
        {"question number as text", "sendAnswer", with(answer, "question", "0"), 400},
        {"negative question number", "sendAnswer", with(answer, "question", -1), 400},
        {"fractional question number", "sendAnswer", with(answer, "question", 0.5), 400},
        {"21 questions", "createGame", with(create, "questions", QuestionSet(21)), 400},
        {"question without its text", "createGame", with(create, "questions", noText.dump()), 400},
        {"19 questions", "createGame", ownSet(19, nullptr, ""), 400},
        {"two answers alike but for case and diacritics", "createGame", ownSet(20, "answerB", "Ă"),
         400},
        {"an answer of punctuation alone", "createGame", ownSet(20, "answerC", "?!"), 400},
        {"right letter E", "createGame", ownSet(20, "correctAnswer", "E"), 400},
        {"two right letters", "createGame", ownSet(20, "correctAnswer", "AB"), 400},
        {"a question of another category", "createGame", ownSet(20, "categoryName", "Sport"), 400},
        {"questions not JSON", "createGame", with(create, "questions", "[{"), 400},
        {"questions as an array, not text", "createGame",
         with(create, "questions", nlohmann::json::array()), 400},
        {"over-long player name", "createGame", with(create, "playerName", std::string(65, 'n')),
         400},
        {"over-long category", "createGame", with(create, "categoryName", std::string(65, 'c')),
         400},
        {"missing language", "createGame", without(create, "language"), 400},
        {"player name as number", "createGame", with(create, "playerName", 5), 400},
        {"unknown function", "dropGames", R"({"data": null})", 404},
    };
    for (const auto& c : cases) {
        auto r = Request(port(), "POST", "/functions/" + c.function,
                         {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + ana}},
                         c.body);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        auto body = nlohmann::json::parse(r.body, nullptr, false);
        EXPECT_TRUE(body.contains("error") && body["error"]["status"].is_string() &&
                    body["error"]["message"].is_string())
            << c.what << ": " << r.body;
    }
    auto wrongType = Request(port(), "POST", "/functions/sendAnswer",
                             {{"Content-Type", "text/plain"}, {"Authorization", "Bearer " + ana}},
                             nlohmann::json({{"data", answer}}).dump());
    EXPECT_EQ(wrongType.status, 415);

    EXPECT_EQ(api_->Node(game), before);
    EXPECT_EQ(api_->Games(ana), gamesBefore);
}

TEST_P(Protocol, PathsMethodsAndSizes) {
    struct Case {
        std::string method, path;
        int status;
        std::string allow = "";  // the Allow header of a 405
    };
    const std::vector<Case> cases = {
        {"GET", "/healthz", 200},
        {"HEAD", "/healthz", 200},
        {"POST", "/healthz", 405, "GET, HEAD"},
        {"GET", "/nothing-here", 404},
        {"GET", "/functions/getGames", 405, "POST"},
        {"HEAD", "/functions/getGames", 405, "POST"},
        {"DELETE", "/db/games/abc", 405, "GET, HEAD"},
        {"PUT", "/db/games/abc", 405, "GET, HEAD"},
        {"GET", "/db/games/a..b", 400},
        {"GET", "/db/games/a%2F..%2Fb", 400},
        {"GET", "/db/games/", 400},
        {"GET", "/db/games/NoSuchGame", 200},
        {"HEAD", "/db/games/NoSuchGame", 200},
        {"GET", "/auth/device", 405, "POST"},
        {"GET", "/privacy", 200},
        {"HEAD", "/privacy", 200},
        {"GET", "/cerebrio/adauga_intrebari.php", 405, "POST"},
    };
    for (const auto& c : cases) {
        auto r = Request(port(), c.method, c.path, api_->ReaderHeaders());
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << ": " << r.body;
        EXPECT_EQ(r.headers["allow"], c.allow) << c.method << " " << c.path;
        if (c.method == "HEAD") {
            // The head GET would send, with no body.
            auto got = Request(port(), "GET", c.path, api_->ReaderHeaders());
            EXPECT_EQ(r.body, "") << c.path;
            if (c.status == 200) {
                EXPECT_EQ(r.headers["content-length"], std::to_string(got.body.size())) << c.path;
                EXPECT_EQ(r.headers["content-type"], got.headers["content-type"]) << c.path;
            }
        } else if (r.status >= 400) {
            EXPECT_NE(r.body.find("\"error\""), std::string::npos) << c.path;
        }
    }
    // The health check carries the server's clock, which the game's countdown follows.
    const auto health = Request(port(), "GET", "/healthz").json();
    EXPECT_EQ(health["status"], "ok");
    EXPECT_NEAR(static_cast<double>(health["serverTime"].get<std::int64_t>()),
                static_cast<double>(server::NowMs()), 1000.0);
    EXPECT_EQ(Request(port(), "GET", "/db/games/NoSuchGame", api_->ReaderHeaders()).body, "null");
    auto privacy = Request(port(), "GET", "/privacy");
    EXPECT_EQ(privacy.headers["content-type"].rfind("text/html", 0), 0u);
    EXPECT_NE(privacy.body.find("confidențialitate"), std::string::npos);

    // A body over 64 KiB is refused before it is read whole; the server goes on.
    auto big = Request(port(), "POST", "/functions/getGames",
                       {{"Content-Type", "application/json"}}, std::string(70 * 1024, ' '));
    EXPECT_EQ(big.status, 413);
    auto justUnder =
        Request(port(), "POST", "/functions/getGames", {{"Content-Type", "application/json"}},
                R"({"data":null})" + std::string(60 * 1024, ' '));
    EXPECT_EQ(justUnder.status, 401) << "a large but allowed body reaches the function";
    EXPECT_EQ(Request(port(), "GET", "/healthz").status, 200);
}

TEST_P(Protocol, SlowAndIdleConnectionsAreClosed) {
    RawConnection idle(port());
    RawConnection slow(port());
    slow.Send("POST /functions/getGames HTTP/1.1\r\nHost: x\r\n");  // and never the rest
    RawConnection slowBody(port());
    slowBody.Send(
        "POST /functions/getGames HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"da");
    // Request timeout 700 ms, idle timeout 1.5 s.
    EXPECT_TRUE(slow.ClosedWithin(3s));
    EXPECT_TRUE(slowBody.ClosedWithin(3s));
    EXPECT_TRUE(idle.ClosedWithin(4s));
    EXPECT_EQ(Request(port(), "GET", "/healthz").status, 200);

    // Keep-alive: two requests on one connection.
    HttpClient reuse(port());
    EXPECT_EQ(reuse.Request("GET", "/healthz").status, 200);
    EXPECT_EQ(reuse.Request("GET", "/privacy").status, 200);
}

TEST_P(Protocol, SignalsStopTheServerCleanly) {
    auto ana = api_->RegisterDevice("ana");
    auto game = api_->CreateGame("ana", ana, "Sport");
    HttpClient stream(port());
    ASSERT_EQ(stream.OpenStream("/db/games/" + game, api_->ReaderHeaders()).status, 200);
    ASSERT_TRUE(stream.NextEvent().has_value());
    EXPECT_EQ(server_->Stop(SIGTERM), 0);
    EXPECT_TRUE(stream.ClosedWithin(2s));

    server_ = Start();
    api_->SetPort(server_->port());
    EXPECT_EQ(api_->Node(game)["players"].size(), 1u);
    EXPECT_EQ(server_->Stop(SIGINT), 0);
}

QUIZDOR_STORE_SUITES(Protocol);

}  // namespace
}  // namespace quizdor::test
