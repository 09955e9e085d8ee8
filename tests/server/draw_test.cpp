// A game's questions come from the server: drawn from its bank with no repeats, shown
// one at a time as they open, never chosen by a player. Also who is connected, and
// who may join which game.
#include "server/api_error.h"
#include "server/clock.h"
#include "server/game_rules.h"
#include "server/game_service.h"
#include "server/question_bank.h"
#include "server/store/sqlite_store.h"
#include "tests/server/server_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

namespace quizdor::test {
namespace {

using server::BankDraw;
using server::BankQuestion;
using server::ExcludedQuestions;
using server::QuestionBank;

// Questions are followed from the bank to the player: first drawing and loading on their own, then
// whole matches against a server started with its bank, and last the game service and the match
// rules called in process. The tests read the same bank folder as the server, which lets them
// answer right on purpose and recognise a question that is not the bank's. Refusals are compared
// by HTTP status, where 0 from StatusOf means that nothing was thrown; any exception other than
// ApiError passes through and fails the test. The last tests need no server, as they shorten the
// abandon time or pass the clock's time in as an argument.
int StatusOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const server::ApiError& e) {
        return e.httpStatus();
    }
    return 0;
}

// `count` questions of `category`, told apart by their text.
std::vector<BankQuestion> QuestionsOf(const std::string& category, int count) {
    std::vector<BankQuestion> out;
    // The number keeps the texts apart. No id is given here, yet the draws below must show
    // distinct ones, so they come from the bank.
    for (int i = 0; i < count; ++i)
        out.push_back(
            {"", category, category + " " + std::to_string(i), {"a", "b", "c", "d"}, "A"});
    return out;
}

TEST(BankDraw, TwentyDifferentQuestionsOfTheCategoryAndNoneLeftOut) {
    // The sizes are chosen for the checks below: Sport has 4 more than a game needs, Istorie alone
    // is too small for one, and Diverse and Matematică are big enough to be noticed if they
    // strayed into Toate.
    std::vector<BankQuestion> all = QuestionsOf("Sport", 24);
    for (auto& q : QuestionsOf("Diverse", 30)) all.push_back(q);
    for (auto& q : QuestionsOf("Matematică", 30)) all.push_back(q);
    for (auto& q : QuestionsOf("Istorie", 10)) all.push_back(q);
    auto bank = std::make_shared<const QuestionBank>(std::move(all));
    auto excluded = std::make_shared<ExcludedQuestions>();
    BankDraw draw(bank, excluded);

    // Many draws, so that a repeat or a stray category would show.
    struct Case {
        std::string category;
        std::set<std::string> allowed;
    };
    // Toate is not the sum of all categories: Diverse and Matematică stay out of it, which leaves
    // 24 + 10 = 34 questions.
    const std::vector<Case> cases = {
        {"Sport", {"Sport"}}, {"Diverse", {"Diverse"}}, {"Toate", {"Sport", "Istorie"}}};
    for (const auto& c : cases) {
        std::set<std::string> seen;
        // With a uniform draw a Toate question misses one game with chance 14/34, so missing 200
        // in a row is practically impossible and the check of the whole pool below is steady.
        for (int round = 0; round < 200; ++round) {
            auto set = draw.Draw(c.category, 20);
            ASSERT_EQ(set.size(), 20u) << c.category;
            std::set<std::string> ids;
            for (const auto& q : set) {
                ids.insert(q["id"].get<std::string>());
                seen.insert(q["id"].get<std::string>());
                EXPECT_TRUE(c.allowed.contains(q["categoryName"].get<std::string>()))
                    << c.category << " drew " << q["categoryName"];
                EXPECT_EQ(q["correctAnswer"], "A");
            }
            // The set drops duplicates, so a repeated question would leave fewer than 20 ids.
            EXPECT_EQ(ids.size(), 20u) << c.category << ": a question repeats in one game";
        }
        // Over 200 games every question of the pool comes up.
        std::size_t pool = bank->Pool(c.category).size();
        EXPECT_EQ(seen.size(), pool) << c.category;
    }

    // Excluded ids are never drawn; with too few left the game is refused.
    std::unordered_set<std::string> out;
    // Four out of 24 leaves exactly 20, the smallest pool that can still fill a game.
    for (const auto* q : bank->Pool("Sport"))
        if (out.size() < 4) out.insert(q->id);
    excluded->Replace(out);
    for (int round = 0; round < 50; ++round)
        for (const auto& q : draw.Draw("Sport", 20))
            EXPECT_FALSE(out.contains(q["id"].get<std::string>())) << "an excluded question";
    // Index 10 lies past the four already taken, so this is a fifth exclusion and not a duplicate.
    out.insert(bank->Pool("Sport")[10]->id);
    excluded->Replace(out);
    // The two refusals differ: a known category with too few questions left is a conflict, an
    // unknown one is a bad request.
    EXPECT_EQ(StatusOf([&] { draw.Draw("Sport", 20); }), 409) << "19 left for 20";
    EXPECT_EQ(StatusOf([&] { draw.Draw("Nimic", 20); }), 400) << "no such category";

    // Read from the quality loop instead: a question it starts to exclude leaves the
    // draws once the set is read again, and one it lets go comes back.
    std::vector<std::string> fromLoop = {bank->Pool("Sport")[0]->id};
    // The source captures `fromLoop` by reference, so assigning to the vector changes what the
    // next read returns. The 0 leaves no time between reads, so the change shows at once.
    excluded->SetSource([&] { return fromLoop; }, 0);
    auto drawnIds = [&] {
        std::set<std::string> ids;
        // Collects the ids of 100 games, enough for each of the 23 remaining questions to turn up.
        for (int round = 0; round < 100; ++round)
            for (const auto& q : draw.Draw("Sport", 20)) ids.insert(q["id"].get<std::string>());
        return ids;
    };
    EXPECT_FALSE(drawnIds().contains(fromLoop[0]));
    // 24 - 1: the five ids excluded by hand no longer count once a source is set.
    EXPECT_EQ(drawnIds().size(), 23u);
    // Copied before the vector is overwritten on the next line.
    const std::string back = fromLoop[0];
    fromLoop = {bank->Pool("Sport")[1]->id};
    const auto now = drawnIds();
    EXPECT_TRUE(now.contains(back)) << "let go by the loop";
    EXPECT_FALSE(now.contains(fromLoop[0]));
}

TEST(BankDraw, LoadsTheShippedBankAndNamesWhatIsBroken) {
    auto bank = QuestionBank::Load(QUIZDOR_BANK_DIR);
    // 20 is one game's worth, so a game can be filled from each of these.
    for (const char* category : {"Artă", "Diverse", "Matematică", "Știință", "Toate"})
        EXPECT_GE(bank.Pool(category).size(), 20u) << category;
    std::set<std::string> ids;
    for (const auto* q : bank.Pool("Toate")) ids.insert(q->id);
    EXPECT_EQ(ids.size(), bank.Pool("Toate").size()) << "ids are unique";

    struct Case {
        std::string what, text, message;
    };
    const std::vector<Case> cases = {
        {"cut-off record", "Q?\na\nb\nc\nd\nA\nQ2?\na\n", "Sport.txt: 8 lines"},
        {"empty line", "Q?\na\n\nc\nd\nA\n", "Sport.txt:3: empty line"},
        {"no letter", "Q?\na\nb\nc\nd\nx\n", "Sport.txt:6: the correct-answer line"},
    };
    for (const auto& c : cases) {
        // A new folder per case, so that the broken file is the one thing in it.
        auto folder = std::filesystem::path(TempFolder());
        // The stream is a temporary and closes at the end of this statement, so the text is on
        // disk before Load reads it.
        std::ofstream(folder / "Sport.txt", std::ios::binary) << c.text;
        try {
            QuestionBank::Load(folder);
            // Reached only when Load did not throw.
            ADD_FAILURE() << c.what << " was loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.what << ": " << e.what();
        }
    }
    EXPECT_THROW(QuestionBank::Load(TempFolder()), std::runtime_error) << "an empty folder";
}

// The bank's right letters by question id, for answering right on purpose.
std::map<std::string, std::string> RightLetters() {
    std::map<std::string, std::string> out;
    auto bank = QuestionBank::Load(QUIZDOR_BANK_DIR);
    // Toate lacks Diverse and Matematică, hence the two loops after it. The letters are copied, as
    // the bank ends with this function.
    for (const auto* q : bank.Pool("Toate")) out[q->id] = q->correct;
    for (const auto* q : bank.Pool("Diverse")) out[q->id] = q->correct;
    for (const auto* q : bank.Pool("Matematică")) out[q->id] = q->correct;
    return out;
}

// A server with its bank (the default): a rigged set changes nothing.
class BankedMatch : public ServerTest {
  protected:
    // Set in the constructor because GoogleTest runs it before SetUp. With a reveal of 0 a match
    // moves on as soon as both players have answered.
    BankedMatch() {
        matchArgs_ = {"--bank", QUIZDOR_BANK_DIR, "--question-seconds", "5"};
        revealSeconds_ = "0";
    }
};

TEST_P(BankedMatch, TheServerDrawsTheQuestionsAndShowsEachOnlyOnceOpen) {
    const auto letters = RightLetters();
    auto ana = api_->RegisterDevice("ana");
    auto bob = api_->RegisterDevice("bob");
    // Every answer A and one question twenty times: accepted for the contract, not used.
    auto rigged = nlohmann::json::parse(QuestionSet(20, {"A"}));
    for (auto& q : rigged) q["questionText"] = "Întrebarea mea";
    auto game = api_->CreateGame("ana", ana, "Sport", "ro", rigged.dump());
    // A set of the wrong shape is still refused.
    EXPECT_EQ(api_->Call("createGame",
                         {{"playerId", "bob"},
                          {"playerName", "Bob"},
                          {"categoryName", "Sport"},
                          {"language", "ro"},
                          {"questions", "[{}]"}},
                         bob)
                  .status,
              400);
    // Opened before Bob joins, so the followed versions begin with the waiting game, which shows
    // no question yet.
    HttpClient stream(port());
    ASSERT_EQ(stream.OpenStream("/db/games/" + game, api_->ReaderHeaders()).status, 200);
    // Bob asks to create a game and gets Ana's id back: he was matched into hers.
    EXPECT_EQ(api_->CreateGame("bob", bob, "Sport"), game);

    // Followed to the end: no version holds an upcoming question or an open one's
    // letter; each question is the bank's, of the game's category, and none repeats.
    FollowedNode node;
    std::set<std::string> ids;
    // Index of the last question answered; -1 so that question 0 counts as new.
    std::int64_t answered = -1;
    // Keeps a match that never ends from hanging the test.
    const auto until = std::chrono::steady_clock::now() + 30s;
    auto ended = [&] { return node.value().is_object() && node.value().value("ended", false); };
    while (!ended() && std::chrono::steady_clock::now() < until) {
        auto e = stream.NextEvent(5s);
        ASSERT_TRUE(e.has_value());
        if (!node.Apply(*e)) continue;
        const auto& v = node.value();
        ASSERT_TRUE(v.contains("questions") && v["questions"].is_array());
        // `current` counts from 0, so 4 means five questions are shown. Before the start it is
        // absent and none may be.
        const std::size_t opened = v.contains("current") ? v["current"].get<std::size_t>() + 1 : 0;
        ASSERT_EQ(v["questions"].size(), opened) << v.dump();
        EXPECT_EQ(v["questionCount"], 20);
        // Must come before the lookup below, where 0 - 1 would wrap round to a huge index.
        if (opened == 0) continue;
        const auto& q = v["questions"][opened - 1];
        const auto id = q["id"].get<std::string>();
        ASSERT_TRUE(letters.contains(id)) << "not a bank question: " << q.dump();
        EXPECT_EQ(q["categoryName"], "Sport");
        EXPECT_NE(q["questionText"], "Întrebarea mea");
        if (v["open"].get<bool>()) {
            EXPECT_FALSE(q.contains("correctAnswer")) << "open with its letter";
            // The same open question comes again in later versions, for instance after Ana's
            // answer, and must not be answered twice. The cast keeps the comparison signed;
            // unsigned, -1 would be the largest value.
            if (answered < static_cast<std::int64_t>(opened) - 1) {
                ids.insert(id);
                answered = static_cast<std::int64_t>(opened) - 1;
                // Ana answers right, Bob answers A.
                const std::string right(1, letters.at(id).front());
                ASSERT_EQ(api_->AnswerTo("ana", ana, game, right, answered).status, 200);
                // Both have now answered, which closes the question without waiting for its 5
                // seconds.
                ASSERT_EQ(api_->AnswerTo("bob", bob, game, "A", answered).status, 200);
            }
        } else {
            EXPECT_EQ(q["correctAnswer"], letters.at(id)) << "closed with the bank's letter";
        }
    }
    EXPECT_TRUE(ended());
    EXPECT_EQ(ids.size(), 20u) << "twenty different questions";
    // One point for each of the 20 right answers.
    EXPECT_EQ(node.value()["players"]["ana"]["score"], 20);
}

// Connection state: a player's stream makes them connected at once; once their last
// stream closes they stay connected for the grace, then read disconnected since the
// close.
TEST_P(BankedMatch, APlayersStreamsMakeTheirConnectionState) {
    auto ana = api_->RegisterDevice("ana");
    auto game = api_->CreateGame("ana", ana, "Film");
    // Fetches the node anew on each call, so the loops below see the state change.
    auto connected = [&] { return api_->Node(game)["players"]["ana"]["connected"].get<bool>(); };
    EXPECT_FALSE(connected()) << "nobody follows the game yet";
    auto first = std::make_unique<HttpClient>(port());
    auto second = std::make_unique<HttpClient>(port());
    ASSERT_EQ(first->OpenStream("/db/games/" + game, api_->ReaderHeaders()).status, 200);
    ASSERT_EQ(second->OpenStream("/db/games/" + game, api_->ReaderHeaders()).status, 200);
    // Polls for about 2 s at most, since the state may be written a moment after the stream's
    // reply.
    for (int i = 0; i < 100 && !connected(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(connected());

    first.reset();
    // Long enough to show that closing one of two streams does not start the grace.
    std::this_thread::sleep_for(3500ms);
    EXPECT_TRUE(connected()) << "another stream of hers is open";
    // Read before the close, since disconnectedAt must give the time of the close and not of the
    // grace's end.
    const auto closed = server::NowMs();
    second.reset();
    std::this_thread::sleep_for(2000ms);
    EXPECT_TRUE(connected()) << "within the grace";
    // Up to 3 s more after the 2 s above, so the grace has to run out within about 5 s.
    for (int i = 0; i < 150 && connected(); ++i) std::this_thread::sleep_for(20ms);
    auto ana0 = api_->Node(game)["players"]["ana"];
    EXPECT_FALSE(ana0["connected"].get<bool>());
    // The 300 ms allowed are far below the 2 s already waited, so a time taken when the grace ran
    // out would fail.
    EXPECT_NEAR(static_cast<double>(ana0["disconnectedAt"].get<std::int64_t>()),
                static_cast<double>(closed), 300.0);
}

// joinGame seats the caller in a game it names, when that game is open to them.
TEST_P(BankedMatch, JoinRules) {
    std::map<std::string, std::string> token;
    for (const char* p : {"ana", "bob", "cleo", "dan"}) token[p] = api_->RegisterDevice(p);
    // `as` puts another player's id in the request while the token stays the caller's; empty means
    // the caller's own id.
    auto join = [&](const std::string& player, const std::string& game,
                    const std::string& as = "") {
        return api_->Call("joinGame",
                          {{"playerId", as.empty() ? player : as},
                           {"playerName", "Jucător " + player},
                           {"gameId", game}},
                          token[player]);
    };
    auto game = api_->CreateGame("ana", token["ana"], "Istorie");
    auto listed = api_->Games(token["bob"]);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["joinable"], true);
    EXPECT_EQ(listed[0]["language"], "ro");
    EXPECT_EQ(api_->Games(token["ana"])[0]["joinable"], false) << "not to its own player";

    struct Case {
        std::string what, player, game, as;
        int status;
    };
    // All are tried while the game still has a free seat, so a full game cannot be the reason for
    // a refusal.
    const std::vector<Case> refused = {
        {"unknown game", "bob", "NoSuchGame", "", 404},
        {"a game id that is no id", "bob", "../x", "", 400},
        {"the caller's own game", "ana", game, "", 409},
        {"as another player", "bob", game, "cleo", 403},
    };
    for (const auto& c : refused) {
        auto r = join(c.player, c.game, c.as);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        EXPECT_FALSE(nlohmann::json::parse(r.body)["error"]["message"].get<std::string>().empty());
    }
    auto r = join("bob", game);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(nlohmann::json::parse(r.body)["result"], game);
    // The successful join both seats Bob and opens question 0, with no further call.
    auto node = api_->Node(game);
    EXPECT_EQ(node["players"].size(), 2u);
    EXPECT_EQ(node["current"], 0) << "the join started the match";
    EXPECT_EQ(join("cleo", game).status, 409) << "a full game";
    EXPECT_EQ(join("bob", game).status, 409) << "twice";
    // Dan has no seat in it, yet a running game is still listed to him, marked as not joinable.
    EXPECT_EQ(api_->Games(token["dan"])[0]["joinable"], false);
    EXPECT_EQ(api_->Node(game)["players"].size(), 2u) << "refusals changed nothing";
}

QUIZDOR_STORE_SUITES(BankedMatch);

// Waiting games that every player has left: joins refuse them, matchmaking passes
// them by and ends them, the lobby lists them only to their own players.
TEST(AbandonedGames, AreSkippedEndedAndNotListed) {
    // Declared before the service built on it, so it is destroyed after it.
    auto store = server::OpenSqliteStore(TempFolder() + "/server.db");
    server::MatchTiming timing;
    // Short enough for the 200 ms sleep below to pass it, yet long enough for calls made right
    // after each other to fall within it.
    timing.abandonMs = 150;
    timing.questionsPerGame = 20;
    server::GameService service(*store, timing);
    std::map<std::string, std::string> bearer;
    // CallFunction takes the whole Authorization value, so the prefix is stored with the token.
    for (const char* p : {"ana", "bob", "cleo"})
        bearer[p] = "Bearer " + service.RegisterDevice({{"deviceId", p}});
    auto create = [&](const std::string& p) {
        return service
            .CallFunction("createGame",
                          {{"playerId", p},
                           {"playerName", p},
                           {"categoryName", "Sport"},
                           {"language", "ro"},
                           {"questions", QuestionSet(20)}},
                          bearer[p])
            .get<std::string>();
    };
    auto games = [&](const std::string& p) {
        // getGames returns its result as a string of JSON, which needs a parse of its own.
        return nlohmann::json::parse(
            service.CallFunction("getGames", nullptr, bearer[p]).get<std::string>())["games"];
    };
    auto left = create("ana");  // nobody ever follows it
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(games("bob").size(), 0u) << "an abandoned game is not offered";
    EXPECT_EQ(games("ana").size(), 1u) << "its own player still sees it";
    // The join is refused although no one has ended the game yet; being abandoned is enough.
    EXPECT_EQ(StatusOf([&] {
                  service.CallFunction(
                      "joinGame", {{"playerId", "bob"}, {"playerName", "bob"}, {"gameId", left}},
                      bearer["bob"]);
              }),
              409);
    // Bob asks for the same category and language as the abandoned game, so its age alone keeps
    // him from being matched into it.
    auto fresh = create("bob");
    EXPECT_NE(fresh, left) << "matchmaking passed it by";
    EXPECT_TRUE(store->LoadGame(left)->ended) << "and ended it";
    // Nobody follows this game either. It is matched because it is younger than 150 ms, so this
    // call has to come soon after Bob's.
    EXPECT_EQ(create("cleo"), fresh) << "a game still followed is matched";
}

TEST(AbandonedGames, TheClockEndsThemAndAPlayerBackKeepsThemOpen) {
    server::MatchTiming t;
    t.abandonMs = 30000;
    // Times are plain arguments from here on: the game is made at 1000 and no sleep is needed.
    auto game = server::NewGame("g", "Sport", "ro", 1000, "p1", "Ana",
                                nlohmann::json::parse(QuestionSet(3)));
    ASSERT_TRUE(server::SetConnected(game, "p1", true, 1200));
    // With its player connected, a waiting game has nothing for the clock to do.
    EXPECT_FALSE(server::NextDue(game, t));
    ASSERT_TRUE(server::SetConnected(game, "p1", false, 5000));
    // A repeated disconnect reports no change and does not move the start of the wait: the due
    // time is 5000 + 30000 = 35000, not 36000.
    EXPECT_FALSE(server::SetConnected(game, "p1", false, 6000)) << "already so";
    EXPECT_EQ(server::NextDue(game, t), 35000);
    // The limit is inclusive: at 34999 the game is still open, at 35000 it is abandoned.
    EXPECT_FALSE(server::IsAbandoned(game, 34999, t));
    // Tried before the clock has run, so JoinPlayer must check the time itself and not rely on
    // `ended`.
    EXPECT_EQ(StatusOf([&] { server::JoinPlayer(game, "p2", "Bob", 35000, t); }), 409);
    EXPECT_TRUE(server::AdvanceMatch(game, 35000, t));
    EXPECT_TRUE(game.ended);
    EXPECT_FALSE(game.waiting);
    // The flag is kept both in the record and in the value that clients see, and the two must
    // agree.
    EXPECT_EQ(game.value["ended"], true);
    // An ended game gives the clock nothing more to do.
    EXPECT_FALSE(server::NextDue(game, t));
}

}  // namespace
}  // namespace quizdor::test
