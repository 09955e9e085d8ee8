// The online screens over a real quizdor-server on loopback: the games list, creating
// and opening games, two players filling one, the countdown's answer, a stream that
// survives a server restart, an unreachable server and a store that forgot the token.

#include "core/constants.h"
#include "core/pref_utils.h"
#include "engine/log.h"
#include "engine/widgets/button.h"
#include "engine/widgets/dropdown.h"
#include "engine/widgets/label.h"
#include "net/cloud_client.h"
#include "net/value.h"
#include "online/cloud_function_call.h"
#include "online/lobby.h"
#include "online/online_game.h"
#include "tests/net/loopback_server.h"
#include "tests/net/server_process.h"
#include "tests/support/game_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace quizdor {
namespace {

using namespace std::chrono_literals;
using net::Value;

bool Logged(const std::vector<std::string>& lines, const std::string& part) {
    for (auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// One question set as the createGame payload carries it.
std::string OneQuestion() {
    return R"([{"categoryName":"Sport","questionText":"Câți jucători?","answerA":"11",)"
           R"("answerB":"10","answerC":"9","answerD":"12","correctAnswer":"A"}])";
}

// The server as it ships, drawing every game's questions from the bank, with `more`.
std::vector<std::string> Banked(std::vector<std::string> more = {}) {
    more.insert(more.end(), {"--bank", QUIZDOR_BANK_DIR});
    return more;
}

class OnlineServerTest : public test::GameTest {
  protected:
    void SetUp() override {
        GameTest::SetUp();
        WriteCategory("Istorie", test::Bank({test::Q("i1"), test::Q("i2"), test::Q("i3")}));
        serverFolder_ = test::NewTempFolder("quizdor-online-server");
        server_ = std::make_unique<test::QuizdorServer>(Store(), 0, Banked());
        test::InstallCountingAds();
        StartEngine("meniu");
        me_ = engine_->services().DeviceId();
        ProvideCloud(server_->url());
    }
    void TearDown() override {
        others_.clear();
        GameTest::TearDown();  // the engine, and its cloud client, go before the server
        server_.reset();
    }
    std::string Store(const std::string& file = "server.db") const {
        return "sqlite:" + serverFolder_ + "/" + file;
    }
    net::CloudOptions Options(const std::string& url, const std::string& device,
                              const std::string& folder) const {
        net::CloudOptions o;
        o.serverUrl = url;
        o.dataFolder = folder;
        o.deviceId = device;
        o.callTimeout = 5s;
        o.reconnectFirst = 100ms;
        o.reconnectMax = 400ms;
        return o;
    }
    void ProvideCloud(const std::string& url) {
        engine_->Provide(
            std::make_unique<net::CloudClient>(Options(url, me_, (dataRoot_ / "user").string())));
    }
    // Runs frames at about real-time pace until `done`, for at most `seconds`.
    bool Until(const std::function<bool()>& done, double seconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            engine_->Frame({});
            std::this_thread::sleep_for(5ms);
        }
        return done();
    }
    // Another player, on a client of the test's own.
    net::CloudClient& Other(const std::string& device) {
        auto& c = others_[device];
        if (!c)
            c = std::make_unique<net::CloudClient>(
                Options(server_->url(), device, test::NewTempFolder("quizdor-online-" + device)));
        return *c;
    }
    static net::CallOutcome Call(net::CloudClient& client, const std::string& name,
                                 std::optional<Value> payload = std::nullopt) {
        std::promise<net::CallOutcome> done;
        auto outcome = done.get_future();
        client.CallFunction(name, std::move(payload),
                            [&](net::CallOutcome o) { done.set_value(std::move(o)); });
        if (outcome.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << name << ": no outcome within 10 s";
            return {};
        }
        return outcome.get();
    }
    std::string CreateAs(const std::string& device, const std::string& name,
                         const std::string& category, const std::string& questions) {
        auto o = Call(Other(device), "createGame",
                      Value::Table{{"playerId", device},
                                   {"playerName", name},
                                   {"categoryName", category},
                                   {"language", "Romanian"},
                                   {"questions", questions}});
        EXPECT_TRUE(o.ok) << o.error;
        return o.result.value_or("");
    }
    void AnswerAs(const std::string& device, const std::string& gameId, const std::string& letter) {
        auto o = Call(
            Other(device), "sendAnswer",
            Value::Table{
                {"playerId", device}, {"answerLetter", letter}, {"emote", 0}, {"gameId", gameId}});
        EXPECT_TRUE(o.ok) << o.error;
    }
    Lobby* OpenLobby() {
        EXPECT_TRUE(engine_->scenes().LoadNow(Constants::SCENE_LOBBY));
        Frames(1);
        auto* cloud = engine_->Provided<net::CloudClient>();
        EXPECT_TRUE(Until([&] { return !cloud->HasPending() && engine_->mainThread().Empty(); }));
        return Get<Lobby>("LobbyScreen");
    }
    // Creates a game in `category` from the lobby and waits for the match screen's
    // first snapshot.
    OnlineGame* CreateFromLobby(const std::string& category) {
        OpenLobby();
        EXPECT_TRUE(Get<eng::DropDown>("CategoryPicker")->Select(category));
        Tap("CreateGame");
        EXPECT_TRUE(
            Until([&] { return engine_->scenes().current() == Constants::SCENE_ONLINE_GAME; }));
        Frames(1);
        OnlineGame* m = Get<OnlineGame>("OnlineGameScreen");
        EXPECT_TRUE(m && Until([&] { return m->record().maxPlayers > 0; }));
        return m;
    }
    std::map<std::string, std::pair<std::string, bool>> RowsByTitle() {
        std::map<std::string, std::pair<std::string, bool>> out;
        for (auto& row : engine_->world().Find("scrollView")->children()) {
            if (row->destroyed()) continue;
            out[row->FindChild("gameTitleLabel")->Get<eng::Label>()->text] = {
                row->FindChild("statusLabel")->Get<eng::Label>()->text,
                static_cast<bool>(row->Get<eng::Button>()->onClick)};
        }
        return out;
    }

    std::string serverFolder_, me_;
    std::unique_ptr<test::QuizdorServer> server_;
    std::map<std::string, std::unique_ptr<net::CloudClient>> others_;
};

// What the lobby and the match screen say about the connection, driven through a real
// server process: killed and restarted, and restarted on a store that lost the game.
TEST_F(OnlineServerTest, AnOutageAndALostGameAreSaidAndGoWhenTheyEnd) {
    OnlineGame* m = CreateFromLobby("Istorie");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->alert(), "");
    const auto port = server_->port();
    // Timed from before the server is stopped: its stream may go at any moment of the
    // stop, which can take a while on a busy machine.
    const auto down = std::chrono::steady_clock::now();
    server_.reset();
    ASSERT_TRUE(Until([&] { return m->alert() == "Conexiunea s-a pierdut. Reîncerc…"; }, 8));
    const double after =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - down).count();
    EXPECT_GE(after, 1.9) << "said only once the stream has been down for 2 s";
    EXPECT_EQ(Text("alertLabel"), "Conexiunea s-a pierdut. Reîncerc…");
    server_ = std::make_unique<test::QuizdorServer>(Store(), port, Banked());
    ASSERT_TRUE(Until([&] { return m->alert().empty(); }, 10)) << m->alert();
    EXPECT_FALSE(engine_->world().Find("alertBanner")->activeSelf());

    // The same in the lobby, which has no stream of its own and asks the server.
    Back();
    ASSERT_TRUE(Until([&] { return engine_->scenes().current() == Constants::SCENE_LOBBY; }));
    Frames(1);
    server_.reset();
    ASSERT_TRUE(
        Until([&] { return Text("alertLabel") == "Conexiunea s-a pierdut. Reîncerc…"; }, 8));
    server_ = std::make_unique<test::QuizdorServer>(Store(), port, Banked());
    ASSERT_TRUE(Until([&] { return Text("alertLabel").empty(); }, 15));

    // A store that lost the game: no ghost, the lobby again with the reason.
    ASSERT_TRUE(Until([&] { return RowsByTitle().size() == 1; }));
    for (auto& row : engine_->world().Find("scrollView")->children())
        if (!row->destroyed() && row->Get<eng::Button>()->onClick)
            engine_->QueueClick(row->Get<eng::Button>());
    ASSERT_TRUE(Until([&] { return engine_->scenes().current() == Constants::SCENE_ONLINE_GAME; }));
    Frames(1);
    m = Get<OnlineGame>("OnlineGameScreen");
    ASSERT_TRUE(Until([&] { return m->record().maxPlayers > 0; }));
    server_.reset();
    server_ = std::make_unique<test::QuizdorServer>(Store("lost.db"), port, Banked());
    ASSERT_TRUE(Until(
        [&] {
            return engine_->scenes().current() == Constants::SCENE_ONLINE_GAME &&
                   Get<OnlineGame>("OnlineGameScreen")->alert() == "Jocul nu mai există.";
        },
        10));
    ASSERT_TRUE(Until([&] { return engine_->scenes().current() == Constants::SCENE_LOBBY; }, 6));
    EXPECT_EQ(Text("messageLabel"), "Jocul nu mai există.");
}

// The other player's connection, from their streams as the server keeps it: said after
// 5 s away, and said again when they are back.
TEST_F(OnlineServerTest, TheOpponentsAbsenceAndReturnAreSaid) {
    OnlineGame* m = CreateFromLobby("Istorie");
    ASSERT_NE(m, nullptr);
    const std::string game = PrefUtils::GetOnlineGameId(*engine_);
    auto o = Call(Other("zzzz"), "joinGame",
                  Value::Table{{"playerId", "zzzz"}, {"playerName", "Zoe"}, {"gameId", game}});
    ASSERT_TRUE(o.ok) << o.error;
    auto follow = [&] {
        return Other("zzzz").Listen(
            "games/" + game, [](const Value&) {}, [](const std::string&) {});
    };
    auto zoe = follow();
    ASSERT_TRUE(Until([&] { return m->match().running; }));
    ASSERT_TRUE(Until([&] { return m->match().players.at("zzzz").connected; }, 5));
    Seconds(1);
    EXPECT_EQ(m->alert(), "");
    zoe.Remove();
    const auto left = std::chrono::steady_clock::now();
    ASSERT_TRUE(Until([&] { return m->alert() == "Adversarul s-a deconectat."; }, 15));
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - left).count(), 4.5);
    zoe = follow();
    ASSERT_TRUE(Until([&] { return m->alert() == "Adversarul s-a reconectat."; }, 8));
    ASSERT_TRUE(Until([&] { return m->alert().empty(); }, 8));
}

// A game waiting for a second player, in this game's language, reads "Așteaptă un
// jucător" and joins on a tap; one in another language is not listed; a refused join
// says why in Romanian.
TEST_F(OnlineServerTest, WaitingGamesJoinOnATapAndRefusalsSayWhy) {
    const std::string language = engine_->localisation().language();
    // Each in a category of its own: matchmaking would pair two of one category.
    auto create = [&](const std::string& device, const std::string& lang,
                      const std::string& category) {
        auto o = Call(Other(device), "createGame",
                      Value::Table{{"playerId", device},
                                   {"playerName", device},
                                   {"categoryName", category},
                                   {"language", lang},
                                   {"questions", OneQuestion()}});
        EXPECT_TRUE(o.ok) << o.error;
        return o.result.value_or("");
    };
    auto follow = [&](const std::string& device, const std::string& game) {
        return Other(device).Listen(
            "games/" + game, [](const Value&) {}, [](const std::string&) {});
    };
    const auto open = create("wwww", language, "Film");
    auto w = follow("wwww", open);
    create("xxxx", "English", "Artă");
    create("yyyy", language + "x", "Istorie");  // another language again
    const auto full = create("vvvv", language, "Sport");
    auto v = follow("vvvv", full);
    OpenLobby();
    ASSERT_TRUE(Until([&] { return RowsByTitle().size() == 2; })) << RowsByTitle().size();
    auto rows = RowsByTitle();
    using Row = std::pair<std::string, bool>;
    EXPECT_EQ(rows["Film - wwww"], Row("Așteaptă un jucător", true));
    EXPECT_EQ(rows["Sport - vvvv"], Row("Așteaptă un jucător", true));
    EXPECT_EQ(rows.count("Artă - xxxx"), 0u) << "a game in English is listed";

    // Filled behind the list's back: the tap is refused, and the player reads why.
    ASSERT_TRUE(Call(Other("uuuu"), "joinGame",
                     Value::Table{{"playerId", "uuuu"}, {"playerName", "U"}, {"gameId", full}})
                    .ok);
    auto tapRow = [&](const std::string& title) {
        for (auto& row : engine_->world().Find("scrollView")->children())
            if (!row->destroyed() &&
                row->FindChild("gameTitleLabel")->Get<eng::Label>()->text == title)
                engine_->QueueClick(row->Get<eng::Button>());
    };
    tapRow("Sport - vvvv");
    ASSERT_TRUE(Until([&] { return Text("messageLabel") == "Jocul are deja doi jucători."; }));
    EXPECT_EQ(engine_->scenes().current(), Constants::SCENE_LOBBY);

    ASSERT_TRUE(Until([&] { return RowsByTitle().count("Film - wwww") == 1; }));
    tapRow("Film - wwww");
    ASSERT_TRUE(Until([&] { return engine_->scenes().current() == Constants::SCENE_ONLINE_GAME; }));
    EXPECT_EQ(PrefUtils::GetOnlineGameId(*engine_), open);
    Frames(1);
    OnlineGame* m = Get<OnlineGame>("OnlineGameScreen");
    ASSERT_TRUE(Until([&] { return m->match().running; }));
    EXPECT_EQ(m->record().players.count(me_), 1u);
    EXPECT_EQ(m->match().questionCount, 20);
}

TEST_F(OnlineServerTest, TheListShowsOpenAndClosedGamesAndOpensMine) {
    // Ended: two other players answer the only question of their game. The server lists
    // the newest games still running plus this player's own, so it is not listed.
    const auto port = server_->port();
    server_.reset();
    server_ =
        std::make_unique<test::QuizdorServer>(Store(), port, Banked({"--questions-per-game", "1"}));
    const std::string sport = CreateAs("bbbb", "Bob", "Sport", OneQuestion());
    ASSERT_EQ(CreateAs("cccc", "Cici", "Sport", OneQuestion()), sport);
    AnswerAs("bbbb", sport, "A");
    AnswerAs("cccc", sport, "-1");
    CreateAs("dddd", "Dan", "Film", OneQuestion());  // running, without me
    ASSERT_EQ(CreateAs("ffff", "Fifi", "Film", OneQuestion()).empty(), false);
    engine_->prefs().SetString(Constants::PREF_USER_NICKNAME, "Eu");
    OnlineGame* mine = CreateFromLobby("Istorie");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->record().players.count(me_), 1u);
    const std::string myGame = PrefUtils::GetOnlineGameId(*engine_);

    Seconds(0.5);  // the loading popup folds away first: while it shows it keeps the back key
    Back();
    ASSERT_TRUE(Until([&] { return engine_->scenes().current() == Constants::SCENE_LOBBY; }))
        << engine_->scenes().current() << ": " << [] {
               auto l = eng::log::TakeRecent();
               std::string out;
               for (size_t i = l.size() > 6 ? l.size() - 6 : 0; i < l.size(); ++i)
                   out += l[i].substr(0, 300) + "\n";
               return out;
           }();
    ASSERT_TRUE(Until([&] { return RowsByTitle().size() == 2; }));
    auto rows = RowsByTitle();
    using Row = std::pair<std::string, bool>;
    EXPECT_EQ(rows.count("Sport - Bob"), 0u) << "another players' ended game is listed";
    EXPECT_EQ(rows["Film - Dan"], Row("În desfășurare, închis.", false));
    EXPECT_EQ(rows["Istorie - Eu"], Row("În desfășurare, deschis.", true));

    PrefUtils::SetOnlineGameId(*engine_, "something else");
    for (auto& row : engine_->world().Find("scrollView")->children())
        if (row->Get<eng::Button>()->onClick) engine_->QueueClick(row->Get<eng::Button>());
    ASSERT_TRUE(Until([&] { return engine_->scenes().current() == Constants::SCENE_ONLINE_GAME; }));
    EXPECT_EQ(PrefUtils::GetOnlineGameId(*engine_), myGame) << "the only row that opens is mine";
    Frames(1);
    OnlineGame* reopened = Get<OnlineGame>("OnlineGameScreen");
    EXPECT_TRUE(Until([&] { return reopened->record().players.count(me_) == 1; }));
}

// The second player's create joins the game and starts the match, whose clock is the
// server's: the count shows the question's own time, runs out with the deadline, and
// nothing is sent for a question left unanswered; the server closes it on its own.
TEST_F(OnlineServerTest, ASecondPlayersCreateJoinsAndTheServersClockEndsTheQuestion) {
    const auto port = server_->port();
    server_.reset();
    server_ =
        std::make_unique<test::QuizdorServer>(Store(), port, Banked({"--question-seconds", "2"}));
    OnlineGame* m = CreateFromLobby("Istorie");
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->started());
    EXPECT_EQ(CreateAs("eeee", "Ema", "Istorie", OneQuestion()),
              PrefUtils::GetOnlineGameId(*engine_));
    ASSERT_TRUE(Until([&] { return m->started() && m->match().running; }));
    EXPECT_EQ(m->record().GetCurrentPlayersNumber(), 2);
    EXPECT_TRUE(m->clockRuns());
    EXPECT_EQ(Text("countdownUILabel"), "2") << "the question's own time, from the server";
    ASSERT_TRUE(Until([&] { return Text("countdownUILabel") == "0"; }, 5));
    EXPECT_FALSE(m->clockRuns());
    auto myAnswers = [&] {
        auto it = m->record().players.find(me_);
        const Value* answers =
            it == m->record().players.end() ? nullptr : it->second.Find("answers");
        return answers && answers->IsList() ? answers->AsList() : Value::List{};
    };
    // Closed by the server at its deadline and grace: this player gave nothing.
    eng::log::TakeRecent();
    ASSERT_TRUE(Until([&] { return myAnswers().size() == 1; }, 5));
    EXPECT_TRUE(myAnswers()[0].IsNull());
    EXPECT_FALSE(Logged(eng::log::TakeRecent(), "sendAnswer"));
}

TEST_F(OnlineServerTest, TheMatchScreenFollowsTheGameThroughAServerRestart) {
    OnlineGame* m = CreateFromLobby("Istorie");
    ASSERT_NE(m, nullptr);
    const auto port = server_->port();
    server_->Stop();
    server_ = std::make_unique<test::QuizdorServer>(Store(), port, Banked());
    CreateAs("ffff", "Filip", "Istorie", OneQuestion());
    EXPECT_TRUE(Until([&] { return m->started(); }, 15));
    EXPECT_EQ(m->record().GetCurrentPlayersNumber(), 2);
}

TEST_F(OnlineServerTest, AnUnreachableServerFailsTheListAndTheCheckWithoutFreezing) {
    server_->Stop();
    eng::log::TakeRecent();
    OpenLobby();
    Frames(20);
    EXPECT_EQ(Text("messageLabel"), "Nu am putut lua jocurile :(");
    EXPECT_TRUE(RowsByTitle().empty());
    ASSERT_TRUE(engine_->scenes().LoadNow(Constants::SCENE_ONLINE_GAME));
    std::vector<std::string> log;
    EXPECT_TRUE(Until([&] {
        for (auto& l : eng::log::TakeRecent()) log.push_back(l);
        return Logged(log, "Could not resolve all cloud dependencies: unreachable");
    }));
    Frames(10);
    EXPECT_FALSE(Get<OnlineGame>("OnlineGameScreen")->started());
}

TEST_F(OnlineServerTest, AServerThatForgotTheTokenRegistersTheDeviceAgain) {
    OpenLobby();  // registers and keeps a token
    const auto port = server_->port();
    server_->Stop();
    server_ = std::make_unique<test::QuizdorServer>(Store("fresh.db"), port, Banked());
    CreateAs("gggg", "Gia", "Film", OneQuestion());
    eng::log::TakeRecent();
    Tap("RefreshList");
    ASSERT_TRUE(Until([&] { return RowsByTitle().size() == 1; }));
    EXPECT_TRUE(RowsByTitle().count("Film - Gia"));
}

int ResetDevice(const std::string& store, const std::string& id) {
    const std::string cmd = "'" QUIZDOR_SERVER_BIN "' devices reset " + id + " --store '" + store +
                            "' > /dev/null 2>&1";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(OnlineServerTest, ATakenDeviceIdSaysSoUntilAnOperatorResetsIt) {
    OpenLobby();
    std::filesystem::remove(dataRoot_ / "user" / net::CloudClient::kTokenFileName);
    // A new client, as the next run of the game would make, finds no token.
    engine_->Withdraw<net::CloudClient>();
    ProvideCloud(server_->url());
    OpenLobby();
    Frames(20);
    EXPECT_EQ(Text("messageLabel"), "Nu am putut lua jocurile :(");
    EXPECT_EQ(Text("onlineNoticeLabel"), kMustReregisterNotice);
    EXPECT_TRUE(engine_->world().Find("onlineNoticeLabel")->ActiveInHierarchy());

    EXPECT_EQ(ResetDevice(Store(), me_), 0);
    EXPECT_EQ(ResetDevice(Store(), me_), 1);  // no longer registered
    engine_->Withdraw<net::CloudClient>();
    ProvideCloud(server_->url());
    eng::log::TakeRecent();
    OpenLobby();
    EXPECT_FALSE(Logged(eng::log::TakeRecent(), "getGames failed"));
    EXPECT_FALSE(engine_->world().Find("onlineNoticeLabel")->ActiveInHierarchy());
    EXPECT_TRUE(std::filesystem::exists(dataRoot_ / "user" / net::CloudClient::kTokenFileName));
}

TEST_F(OnlineServerTest, AListThatArrivesAfterTheLobbyWasLeftIsDropped) {
    CreateAs("hhhh", "Horia", "Film", OneQuestion());
    auto* cloud = engine_->Provided<net::CloudClient>();
    ASSERT_TRUE(engine_->scenes().LoadNow(Constants::SCENE_LOBBY));
    Frames(1);
    ASSERT_TRUE(cloud->HasPending());                               // the list was asked for
    ASSERT_TRUE(engine_->scenes().LoadNow(Constants::SCENE_MENU));  // before the answer
    ASSERT_TRUE(Until([&] { return !cloud->HasPending(); }));
    Frames(1);
    EXPECT_TRUE(engine_->mainThread().Empty());
    OpenLobby();
    EXPECT_EQ(RowsByTitle().size(), 1u);  // this visit's own list, once
    EXPECT_EQ(engine_->world().Find("scrollView")->children().size(), 1u);
}

// CloudFunctionCall's own rules, against the real functions. The outcomes are for a
// plain component of the test's own.
struct Caller : eng::Component {};

TEST_F(OnlineServerTest, HandlersAddedForASecondCallGetEveryLaterOutcome) {
    const eng::MainThreadTarget target(*engine_->world().CreateRoot("Caller")->Add<Caller>());
    std::vector<std::string> got;
    CloudFunctionCall<std::string> call(DefaultCloud(*engine_));
    eng::log::TakeRecent();
    call.CallFunction(
        Constants::FUNCTION_GET_GAMES, target, [&](std::string) { got.push_back("first"); },
        nullptr, std::nullopt);
    ASSERT_TRUE(Until([&] { return got.size() == 1; }));
    EXPECT_TRUE(Logged(eng::log::TakeRecent(), R"({"games":[]} of type string)"));
    call.CallFunction(
        Constants::FUNCTION_GET_GAMES, target, [&](std::string) { got.push_back("second"); },
        [&](std::string m) { got.push_back("failed: " + m); }, std::nullopt);
    ASSERT_TRUE(Until([&] { return got.size() == 3; }));
    EXPECT_EQ(got, (std::vector<std::string>{"first", "first", "second"}));

    // A fault reaches every failure handler with the server's message.
    got.clear();
    call.CallFunction(Constants::FUNCTION_CREATE_GAME, target, nullptr, nullptr, Value::Table{});
    ASSERT_TRUE(Until([&] { return got.size() == 1; }));
    EXPECT_NE(got[0].find("failed: missing field 'playerId'"), std::string::npos) << got[0];
}

TEST_F(OnlineServerTest, CallsWithoutHandlersLeaveNoTraceAndTwoOutcomesDrainTogether) {
    const eng::MainThreadTarget target(*engine_->world().CreateRoot("Caller")->Add<Caller>());
    auto* cloud = engine_->Provided<net::CloudClient>();
    // Waits without running a frame, so nothing is drained meanwhile.
    auto waitFor = [](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
        return done();
    };
    eng::log::TakeRecent();
    CloudFunctionCall<std::string>(DefaultCloud(*engine_))
        .CallFunction(Constants::FUNCTION_GET_GAMES, target, nullptr, nullptr, std::nullopt);
    CloudFunctionCall<std::string>(DefaultCloud(*engine_))
        .CallFunction(Constants::FUNCTION_CREATE_GAME, target, nullptr, nullptr, Value::Table{});
    ASSERT_TRUE(waitFor([&] { return !cloud->HasPending(); }));
    EXPECT_TRUE(engine_->mainThread().Empty());
    EXPECT_FALSE(Logged(eng::log::TakeRecent(), " of type "));

    std::vector<std::string> got;
    for (const char* tag : {"a", "b"})
        CloudFunctionCall<std::string>(DefaultCloud(*engine_))
            .CallFunction(
                Constants::FUNCTION_GET_GAMES, target,
                [&got, tag](std::string) { got.push_back(tag); }, nullptr, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return engine_->mainThread().Size() == 2; }));
    Frames(1);  // one frame's drain handles both
    EXPECT_EQ(got.size(), 2u);
}

// Two processes of the game, each with its own profile, fill one game.
std::string RunGame(const std::string& home, const std::string& profile, const std::string& url,
                    const std::string& script) {
    const std::string dir = home + "/" + profile;
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/script.txt") << script;
    const std::string cmd =
        "XDG_DATA_HOME='" + home + "' '" QUIZDOR_GAME_BIN "' --headless --data '" +
        std::string(QUIZDOR_SOURCE_DATA) + "' --profile " + profile + " --server-url " + url +
        " --script '" + dir + "/script.txt' > '" + dir + "/out.txt' 2> '" + dir + "/err.txt'";
    if (std::system(cmd.c_str()) != 0) return "";
    std::ifstream in(dir + "/out.txt");
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last;
}

TEST_F(OnlineServerTest, TwoProfilesFillAGameAndBothMatchScreensStart) {
    const std::string home = test::NewTempFolder("quizdor-online-profiles");
    const std::string start =
        "tap AcceptGDPR\npref androidOnlineScreenInterstitial int 0\nscene LobbyScene\n"
        "settle 10\nselect CategoryPicker Geografie\n";
    auto first = std::async(std::launch::async, [&] {
        return RunGame(
            home, "ana", server_->url(),
            start + "type labelNickname Ana\ntap CreateGame\nsettle 10\nsleep 8\ndump\nquit\n");
    });
    // The second player starts once the first one's game is listed.
    bool listed = false;
    for (int i = 0; i < 100 && !listed; ++i) {
        auto games = Call(Other("watcher"), "getGames");
        listed = games.result && games.result->find("Geografie - Ana") != std::string::npos;
        if (!listed) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(listed);
    std::string second =
        RunGame(home, "bob", server_->url(),
                start + "type labelNickname Bob\ntap CreateGame\nsettle 10\nsleep 1\ndump\nquit\n");
    std::string firstDump = first.get();
    for (const std::string& dump : {firstDump, second}) {
        auto d = nlohmann::json::parse(dump, nullptr, false);
        ASSERT_FALSE(d.is_discarded()) << dump.substr(0, 200);
        EXPECT_EQ(d["scene"], "OnlineGame");
        EXPECT_EQ(d["online"]["started"], true) << dump.substr(0, 400);
        EXPECT_EQ(d["online"]["game"]["players"].size(), 2u);
        EXPECT_EQ(d["online"]["game"]["maxPlayers"], 2);
        EXPECT_EQ(d["online"]["connected"], true);
    }
    EXPECT_EQ(nlohmann::json::parse(firstDump)["online"]["gameId"],
              nlohmann::json::parse(second)["online"]["gameId"]);
    // Each profile is its own player: two device ids, two tokens.
    for (const char* p : {"ana", "bob"})
        EXPECT_TRUE(std::filesystem::exists(home + "/quizdor/profiles/" + p + "/cloud_token")) << p;
}

// Two automated players, each a game process of its own, play a whole match against
// each other through the automation mode: Ana always picks A, Bob always B, each
// confirming with "Răspuns final" as soon as a question opens.
TEST_F(OnlineServerTest, TwoProfilesPlayAWholeMatchThroughTheAutomationMode) {
    server_ = std::make_unique<test::QuizdorServer>(
        Store("match.db"), 0, Banked({"--question-seconds", "4", "--reveal-seconds", "0.4"}));
    const std::string home = test::NewTempFolder("quizdor-online-match");
    const std::string start =
        "tap AcceptGDPR\npref androidOnlineScreenInterstitial int 0\nscene LobbyScene\n"
        "settle 10\nselect CategoryPicker Geografie\n";
    auto play = [](const char* letter, int rounds) {
        std::string s;
        for (int i = 0; i < rounds; ++i)
            s += std::string("tap ") + letter + "\ntap SpriteRaspunsFinal\nsleep 0.25\n";
        return s + "sleep 4\ndump\nquit\n";
    };
    auto first = std::async(std::launch::async, [&] {
        return RunGame(
            home, "ana", server_->url(),
            start + "type labelNickname Ana\ntap CreateGame\nsettle 10\n" + play("A", 170));
    });
    bool listed = false;
    for (int i = 0; i < 100 && !listed; ++i) {
        auto games = Call(Other("watcher"), "getGames");
        listed = games.result && games.result->find("Geografie - Ana") != std::string::npos;
        if (!listed) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(listed);
    const std::string second =
        RunGame(home, "bob", server_->url(),
                start + "type labelNickname Bob\ntap CreateGame\nsettle 10\n" + play("B", 150));
    const std::string firstDump = first.get();

    std::vector<nlohmann::json> matches;
    for (const std::string& dump : {firstDump, second}) {
        auto d = nlohmann::json::parse(dump, nullptr, false);
        ASSERT_FALSE(d.is_discarded()) << dump.substr(0, 200);
        EXPECT_EQ(d["scene"], "OnlineGame");
        matches.push_back(d["online"]["match"]);
        matches.back().erase("chosen");  // each player's own pick
    }
    const auto& m = matches[0];
    ASSERT_TRUE(m.is_object()) << firstDump.substr(0, 600);
    EXPECT_EQ(m["ended"], true) << m.dump();
    EXPECT_EQ(m["count"], 20);
    EXPECT_EQ(m["current"], 19);
    EXPECT_EQ(m, matches[1]) << "both players see the same end";
    ASSERT_EQ(m["players"].size(), 2u);

    // Every question got both letters, and the scores and winner follow from them.
    const std::string gameId = nlohmann::json::parse(firstDump)["online"]["gameId"];
    std::mutex mutex;
    std::optional<std::promise<std::string>> got{std::in_place};
    auto read = got->get_future();
    auto handle = Other("watcher").Listen(
        "games/" + gameId,
        [&](const Value& v) {
            std::lock_guard lock(mutex);
            if (got) {
                got->set_value(net::ToJson(v));
                got.reset();
            }
        },
        [](const std::string&) {});
    ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
    handle.Remove();
    const auto stored = nlohmann::json::parse(read.get());
    const auto* r = &stored;
    std::map<std::string, std::int64_t> scores;
    for (auto& [id, p] : m["players"].items()) {
        const std::string name = p["name"];
        const std::string letter = name == "Ana" ? "A" : "B";
        EXPECT_EQ(p["letter"], letter) << name << " on the last question";
        const auto& answers = (*r)["players"][id]["answers"];
        ASSERT_EQ(answers.size(), 20u) << name;
        for (const auto& a : answers) EXPECT_EQ(a, letter) << name << ": " << answers.dump();
        EXPECT_EQ((*r)["players"][id]["score"], p["score"]) << name;
        scores[id] = p["score"];
    }
    auto [a, b] = std::pair(scores.begin()->second, std::next(scores.begin())->second);
    if (a == b)
        EXPECT_TRUE(m["winner"].is_null());
    else
        EXPECT_EQ(m["winner"], a > b ? scores.begin()->first : std::next(scores.begin())->first);
}

// The lobby with keys alone, as the other screens are played: Tab reaches each of its
// controls and the games' rows, and Enter on a waiting game's row joins it.
TEST_F(OnlineServerTest, TheLobbyIsPlayedWithKeysAlone) {
    CreateAs("wwww", "Wanda", "Istorie", OneQuestion());
    OpenLobby();
    ASSERT_TRUE(Until([&] { return engine_->world().Find("GameRow0") != nullptr; }));
    const auto run = [&](const std::string& script) { return RunScript(script); };
    // The loading popup holds the keys while it folds, which takes longer the later the
    // list came (it had grown further): the walk starts once it has gone.
    run("settle 5\n");
    std::string walk;
    for (int i = 0; i < 8; ++i) walk += "key Tab\ndump\n";
    std::vector<std::string> reached;
    for (const auto& d : run(walk))
        reached.push_back(d["focus"].is_null() ? "(none)" : d["focus"].get<std::string>());
    for (const char* control :
         {"OnBackButtonClick", "NicknameField", "CategoryPicker", "CreateGame", "RefreshList"})
        EXPECT_NE(std::find(reached.begin(), reached.end(), control), reached.end())
            << control << " is not reached by Tab";
    const auto row = std::find_if(reached.begin(), reached.end(),
                                  [](const std::string& f) { return f.rfind("GameRow", 0) == 0; });
    ASSERT_NE(row, reached.end()) << "no game row is reached by Tab";

    // Tab on to that row and Enter: the waiting game is joined and its match shows.
    const std::string target = *row;
    bool there = false;
    for (int i = 0; i < 12 && !there; ++i) there = run("key Tab\ndump\n").back()["focus"] == target;
    ASSERT_TRUE(there) << "Tab does not come back to " << target;
    run("key Enter\n");
    EXPECT_TRUE(Until([&] { return engine_->scenes().current() == Constants::SCENE_ONLINE_GAME; }));
}

}  // namespace
}  // namespace quizdor
