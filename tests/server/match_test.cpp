// Live matches over the wire: the server opens and closes the questions on its own
// clock, takes each player's answer once, reveals, scores and names the winner, and
// picks a match up again after kill -9.
#include "server/clock.h"
#include "tests/server/server_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace quizdor::test {
namespace {

constexpr std::int64_t kQuestionMs = 600;
constexpr std::int64_t kRevealMs = 300;
constexpr std::int64_t kGraceMs = 1000;

class Match : public ServerTest {
  protected:
    Match() {
        matchArgs_ = {"--question-seconds", std::to_string(kQuestionMs / 1000.0),
                      "--questions-per-game", "3"};
        revealSeconds_ = std::to_string(kRevealMs / 1000.0);
    }

    void SetUp() override {
        ServerTest::SetUp();
        ana_ = api_->RegisterDevice("ana");
        bob_ = api_->RegisterDevice("bob");
    }

    std::string NewMatch(std::size_t questions) {
        auto id =
            api_->CreateGame("ana", ana_, "Sport", "ro", QuestionSet(questions, {"A", "B", "C"}));
        EXPECT_EQ(api_->CreateGame("bob", bob_, "Sport"), id);
        return id;
    }

  public:
    struct Listener {
        std::unique_ptr<HttpClient> client;
        FollowedNode node;
    };

  protected:
    std::unique_ptr<Listener> Listen(const std::string& id) {
        auto l = std::make_unique<Listener>();
        l->client = std::make_unique<HttpClient>(port());
        EXPECT_EQ(l->client->OpenStream("/db/games/" + id, api_->ReaderHeaders()).status, 200);
        return l;
    }

    std::string ana_, bob_;
};

// Every value a client is sent: it holds the questions opened so far and no other,
// the open one without its right letter, and no letter given to it.
void ExpectFair(const nlohmann::json& v) {
    const std::size_t opened = v.contains("current") ? v["current"].get<std::size_t>() + 1 : 0;
    ASSERT_TRUE(v.contains("questions")) << "the key is there from the start";
    EXPECT_EQ(v["questions"].size(), opened) << "an upcoming question is in the node";
    for (std::size_t i = 0; i < v["questions"].size(); ++i)
        EXPECT_EQ(v["questions"][i]["id"].get<std::string>().size(), 12u) << "question " << i;
    if (!v.value("open", false)) return;
    EXPECT_FALSE(v["questions"][opened - 1].contains("correctAnswer")) << "question open";
    for (const auto& [id, p] : v["players"].items())
        EXPECT_TRUE(p["letter"].is_null()) << id << "'s letter shows while open";
}

// Follows the stream until its node satisfies `done`, checking each version for fairness.
nlohmann::json PutUntil(Match::Listener& l, const std::function<bool(const nlohmann::json&)>& done,
                        std::chrono::milliseconds timeout = 5s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        auto e = l.client->NextEvent(std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now()));
        if (!e) break;
        if (!l.node.Apply(*e)) continue;
        const auto& value = l.node.value();
        ExpectFair(value);
        if (done(value)) return value;
    }
    ADD_FAILURE() << "the awaited change did not come in time";
    return nlohmann::json::object();
}

auto IsOpen(std::int64_t q) {
    return [q](const nlohmann::json& v) {
        return v.value("current", -1) == q && v.value("open", false);
    };
}
auto IsClosed(std::int64_t q) {
    return [q](const nlohmann::json& v) {
        return v.value("current", -1) == q && v.contains("open") && !v["open"].get<bool>();
    };
}

TEST_P(Match, TimelineFromFillingToTheWinner) {
    auto id = api_->CreateGame("ana", ana_, "Sport", "ro", QuestionSet(3, {"A", "B", "C"}));
    auto anaStream = Listen(id);
    auto bobStream = Listen(id);
    auto waiting = PutUntil(*anaStream, [](const nlohmann::json&) { return true; });
    EXPECT_FALSE(waiting.contains("current")) << "nothing runs before the game fills";
    EXPECT_EQ(api_->CreateGame("bob", bob_, "Sport"), id);

    // Question 0 opens for both with the question time until its deadline.
    auto opened = PutUntil(*anaStream, IsOpen(0));
    EXPECT_EQ(opened["deadline"].get<std::int64_t>() - opened["serverTime"].get<std::int64_t>(),
              kQuestionMs);
    EXPECT_EQ(PutUntil(*bobStream, IsOpen(0)), opened);

    // Closed by both answering: the reveal, the scores, then question 1 after the pause.
    ASSERT_EQ(api_->AnswerTo("ana", ana_, id, "A", 0).status, 200);
    ASSERT_EQ(api_->AnswerTo("bob", bob_, id, "C", 0, 3).status, 200);
    auto closed = PutUntil(*anaStream, IsClosed(0));
    EXPECT_EQ(closed["questions"][0]["correctAnswer"], "A");
    EXPECT_EQ(closed["players"]["ana"]["letter"], "A");
    EXPECT_EQ(closed["players"]["bob"]["letter"], "C");
    EXPECT_EQ(closed["players"]["ana"]["score"], 1);
    EXPECT_EQ(closed["players"]["bob"]["score"], 0);
    EXPECT_EQ(closed["emote"], 3);
    EXPECT_LT(closed["serverTime"].get<std::int64_t>(), opened["deadline"].get<std::int64_t>())
        << "closed by the answers, not by the clock";
    EXPECT_EQ(PutUntil(*bobStream, IsClosed(0)), closed);
    auto second = PutUntil(*anaStream, IsOpen(1));
    EXPECT_GE(second["serverTime"].get<std::int64_t>() - closed["serverTime"].get<std::int64_t>(),
              kRevealMs);
    ExpectFair(api_->Node(id));

    // Closed by the clock: Ana stays silent and keeps no letter.
    ASSERT_EQ(api_->AnswerTo("bob", bob_, id, "B", 1).status, 200);
    closed = PutUntil(*bobStream, IsClosed(1));
    EXPECT_GE(closed["serverTime"].get<std::int64_t>(),
              second["deadline"].get<std::int64_t>() + kGraceMs);
    EXPECT_TRUE(closed["players"]["ana"]["letter"].is_null());
    EXPECT_EQ(closed["players"]["bob"]["letter"], "B");
    EXPECT_EQ(closed["players"]["bob"]["score"], 1);

    // Nobody answers the last one either; it ends the match, here with a tie.
    auto last = PutUntil(*bobStream, IsClosed(2), 6s);
    EXPECT_EQ(last["ended"], true);
    // A tie: the node's winner is null, which a stream's client holds as no winner.
    EXPECT_FALSE(last.contains("winner"));
    EXPECT_TRUE(api_->Node(id).contains("winner") && api_->Node(id)["winner"].is_null());
    EXPECT_EQ(last["players"]["ana"]["answers"], nlohmann::json::parse(R"(["A", null, null])"));
    EXPECT_EQ(last["players"]["bob"]["answers"], nlohmann::json::parse(R"(["C", "B", null])"));
    EXPECT_EQ(last["questions"][2]["correctAnswer"], "C");
    auto listed = api_->Games(ana_)[0];
    EXPECT_EQ(listed["ended"], true);
    EXPECT_EQ(listed["current"], 2) << "the lobby shows how far a match has come";
    EXPECT_EQ(listed["questionCount"], 3);
    EXPECT_EQ(listed.dump().find("correctAnswer"), std::string::npos);
}

TEST_P(Match, RefusedAnswersScoreNothing) {
    auto id = NewMatch(3);
    auto eve = api_->RegisterDevice("eve");
    api_->WaitForOpen(id, 0);
    EXPECT_EQ(api_->AnswerTo("eve", eve, id, "A", 0).status, 403) << "not in the game";
    EXPECT_EQ(api_->AnswerTo("ana", ana_, id, "E", 0).status, 400) << "no such letter";
    ASSERT_EQ(api_->AnswerTo("ana", ana_, id, "A", 0).status, 200);
    EXPECT_EQ(api_->AnswerTo("ana", ana_, id, "A", 0).status, 409) << "a replay";
    EXPECT_EQ(api_->Answer("ana", ana_, id, "B").status, 409) << "a second answer without a number";
    EXPECT_EQ(api_->AnswerTo("bob", bob_, id, "B", 1).status, 409) << "not the open question";
    auto node = api_->Node(id);
    EXPECT_EQ(node["open"], true) << "bob's refused answer did not close the question";
    EXPECT_EQ(node["players"]["bob"]["answered"], false);

    // The deadline and its grace pass: closed by the clock, and late answers bounce.
    const auto deadline = node["deadline"].get<std::int64_t>();
    while (server::NowMs() <= deadline + kGraceMs + 50) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(api_->AnswerTo("bob", bob_, id, "A", 0).status, 409) << "after the deadline";
    node = api_->Node(id);
    EXPECT_EQ(node["players"]["ana"]["score"], 1);
    EXPECT_EQ(node["players"]["ana"]["answers"], nlohmann::json::array({"A"}));
    EXPECT_EQ(node["players"]["bob"]["answers"], nlohmann::json::parse("[null]"));
    EXPECT_EQ(node["players"]["bob"]["score"], 0);
}

TEST_P(Match, KillNineMidQuestionResumesWithEveryAnswerCountedOnce) {
    matchArgs_ = {"--question-seconds", "2", "--questions-per-game", "2"};
    server_ = Start();
    api_->SetPort(server_->port());
    auto id = NewMatch(2);
    api_->WaitForOpen(id, 0);
    ASSERT_EQ(api_->AnswerTo("ana", ana_, id, "A", 0).status, 200);
    server_->Kill9();

    // Restarted within the question's time: it is still open, Ana's answer kept.
    server_ = Start();
    api_->SetPort(server_->port());
    auto node = api_->Node(id);
    EXPECT_EQ(node["current"], 0);
    EXPECT_EQ(node["open"], true);
    EXPECT_EQ(node["players"]["ana"]["answered"], true);
    ExpectFair(node);
    EXPECT_EQ(api_->AnswerTo("ana", ana_, id, "A", 0).status, 409) << "a replay after reconnecting";
    ASSERT_EQ(api_->AnswerTo("bob", bob_, id, "B", 0).status, 200);
    node = api_->Node(id);
    EXPECT_EQ(node["open"], false);
    EXPECT_EQ(node["players"]["ana"]["score"], 1);

    // Killed again with question 1 open and answered by Ana; the server stays down
    // past its deadline, so the restart closes it (and ends the match) at once.
    node = api_->WaitForOpen(id, 1);
    ASSERT_EQ(api_->AnswerTo("ana", ana_, id, "B", 1).status, 200);
    server_->Kill9();
    while (server::NowMs() <= node["deadline"].get<std::int64_t>() + kGraceMs + 50)
        std::this_thread::sleep_for(20ms);
    server_ = Start();
    api_->SetPort(server_->port());
    const auto restarted = server::NowMs();
    for (int i = 0; i < 100 && api_->Node(id)["open"].get<bool>(); ++i)
        std::this_thread::sleep_for(10ms);
    node = api_->Node(id);
    EXPECT_LT(server::NowMs() - restarted, 1000) << "the overdue question closed at start";
    EXPECT_EQ(node["open"], false);
    EXPECT_EQ(node["ended"], true);
    EXPECT_EQ(node["winner"], "ana");
    EXPECT_EQ(node["players"]["ana"]["score"], 2);
    EXPECT_EQ(node["players"]["ana"]["answers"], nlohmann::json::array({"A", "B"}));
    EXPECT_EQ(node["players"]["bob"]["answers"], nlohmann::json::parse(R"(["B", null])"));
}

QUIZDOR_STORE_SUITES(Match);

}  // namespace
}  // namespace quizdor::test
