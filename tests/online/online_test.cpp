// The online screens without a server: the game record, the games-list decoder, the
// lobby's rows and the match screen's snapshots and countdown.

#include "core/constants.h"
#include "core/pref_utils.h"
#include "engine/draw_list.h"
#include "engine/headless/automation.h"
#include "engine/log.h"
#include "engine/widgets/button.h"
#include "engine/widgets/dropdown.h"
#include "engine/widgets/grid.h"
#include "engine/widgets/label.h"
#include "engine/widgets/scroll_view.h"
#include "engine/widgets/sprite.h"
#include "net/value.h"
#include "online/game.h"
#include "online/lobby.h"
#include "online/online_game.h"
#include "shell/overlay.h"
#include "tests/support/game_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quizdor {
namespace {

using net::Value;

bool Logged(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// ---- the record ---------------------------------------------------------------------

Value::Table Node(Value maxPlayers = 2, Value players = Value::Table{{"p1", Value::Table{}}}) {
    return {{"maxPlayers", std::move(maxPlayers)},
            {"emote", 3},
            {"players", std::move(players)},
            {"emoteDate", 99},
            {"questions", Value::Table{{"0", "q0"}, {"1", "q1"}}}};
}

TEST(GameRecord, SetDetailsStopsAtTheFirstBadKeyKeepingWhatItSetBefore) {
    struct Case {
        const char* what;
        Value::Table node;
        std::int64_t maxPlayers, emote, emoteDate;
        std::size_t players, questions;
    };
    Value::Table noEmote = Node();
    noEmote.erase("emote");
    Value::Table nullDate = Node();
    nullDate["emoteDate"] = nullptr;
    Value::Table badQuestions = Node();
    badQuestions["questions"] = Value::Table{{"first", "q"}};
    const std::vector<Case> cases = {
        {"whole node", Node(), 2, 3, 99, 1, 2},
        {"fractional maxPlayers", Node(2.0), 0, 0, 0, 0, 0},
        {"maxPlayers as text", Node("2"), 0, 0, 0, 0, 0},
        {"no emote", noEmote, 2, 0, 0, 0, 0},
        {"players a list", Node(2, Value::List{}), 2, 3, 0, 0, 0},
        {"null emoteDate", nullDate, 2, 3, 0, 1, 0},
        {"question keys not numbers", badQuestions, 2, 3, 99, 1, 0},
    };
    for (const Case& c : cases) {
        Game g;
        g.name = "kept";
        if (std::string(c.what) == "whole node") {
            g.setDetails(c.node);
        } else {
            EXPECT_THROW(g.setDetails(c.node), net::ValueError) << c.what;
        }
        EXPECT_EQ(g.maxPlayers, c.maxPlayers) << c.what;
        EXPECT_EQ(g.emote, c.emote) << c.what;
        EXPECT_EQ(g.emoteDate, c.emoteDate) << c.what;
        EXPECT_EQ(g.players.size(), c.players) << c.what;
        EXPECT_EQ(g.questions.size(), c.questions) << c.what;
        EXPECT_EQ(g.name, "kept") << c.what;  // name, ended and id are never read
        EXPECT_FALSE(g.id) << c.what;
    }
}

class OnlineScreenTest : public test::GameTest {
  protected:
    void SetUp() override {
        GameTest::SetUp();
        WriteCategory("Istorie", test::Bank({test::Q("i1"), test::Q("i2"), test::Q("i3")}));
        test::InstallCountingAds();
        StartEngine("meniu");
        me_ = engine_->services().DeviceId();
    }
    Lobby* OpenLobby() {
        EXPECT_TRUE(engine_->scenes().LoadNow(Constants::SCENE_LOBBY)) << eng::log::All().back();
        Frames(1);
        return Get<Lobby>("LobbyScreen");
    }
    OnlineGame* OpenMatch() {
        EXPECT_TRUE(engine_->scenes().LoadNow(Constants::SCENE_ONLINE_GAME))
            << eng::log::All().back();
        Frames(1);
        return Get<OnlineGame>("OnlineGameScreen");
    }
    std::vector<eng::Object*> Rows() {
        std::vector<eng::Object*> out;
        for (auto& c : engine_->world().Find("scrollView")->children())
            if (!c->destroyed()) out.push_back(c.get());
        return out;
    }
    std::string me_;
};

TEST_F(OnlineScreenTest, StatusAndOpeningFollowEndedAndThisDevicesSeat) {
    struct Case {
        bool ended, seated;
        const char* status;
        bool opened;
    };
    for (const Case& c : {Case{false, false, "În desfășurare, închis.", false},
                          Case{false, true, "În desfășurare, deschis.", true},
                          Case{true, true, "Ended", false}, Case{true, false, "Ended", false}}) {
        Game g;
        g.ended = c.ended;
        g.players["someone-else"] = Value::Table{};
        if (c.seated) g.players[me_] = Value::Table{};
        EXPECT_EQ(g.GetStatus(me_), c.status);
        EXPECT_EQ(g.IsOpened(me_), c.opened);
    }
    Game fresh;
    EXPECT_EQ(fresh.GetStatus(me_), "În desfășurare, închis.");
    EXPECT_FALSE(fresh.IsOpened(me_));
}

// ---- the games list -----------------------------------------------------------------

TEST(GameListObject, StartedMatchesCarryTheirProgress) {
    auto list = GameListObject::FromJson(
        R"({"games": [{"name": "Unu", "current": 6, "questionCount": 20},
                      {"name": "Doi"},
                      {"name": "Trei", "current": "6", "questionCount": 20}]})");
    EXPECT_EQ(list.progress, (std::vector<std::string>{"Întrebarea 7 din 20", "", ""}))
        << "a waiting game, or progress of the wrong kind, shows none";
}

TEST(GameListObject, DecodesGamesInOrderAndRefusesWrongShapesWhole) {
    auto list = GameListObject::FromJson(
        R"({"games": [{"id": "g1", "name": "Unu", "ended": true, "maxPlayers": 2, "emote": 1,
                       "emoteDate": 5, "players": {"a": {}, "b": {}}, "extra": [1]},
                      {"name": "Doi"}]})");
    ASSERT_EQ(list.games.size(), 2u);
    EXPECT_EQ(list.games[0]->id, "g1");
    EXPECT_TRUE(list.games[0]->ended);
    EXPECT_EQ(list.games[0]->players.size(), 2u);
    EXPECT_EQ(list.games[0]->emoteDate, 5);
    EXPECT_EQ(list.games[1]->name, "Doi");
    EXPECT_FALSE(list.games[1]->id);  // a missing key keeps the default
    EXPECT_EQ(list.games[1]->maxPlayers, 0);
    EXPECT_TRUE(GameListObject::FromJson(R"({"other": 1})").games.empty());

    const std::string huge = R"({"games": [], "pad": ")" + std::string(1 << 20, 'x') + "\"}";
    for (const std::string& bad :
         {std::string("not json"), std::string("[1, 2]"), std::string(R"({"games": {}})"),
          std::string(R"({"games": [1]})"), std::string(R"({"games": [{"maxPlayers": 2.5}]})"),
          std::string(R"({"games": [{"players": []}]})"),
          std::string(R"({"games": [{"name": "ok"}, {"ended": "yes"}]})"), huge})
        EXPECT_THROW(GameListObject::FromJson(bad), net::ValueError) << bad.substr(0, 60);
}

// ---- the lobby ----------------------------------------------------------------------

TEST_F(OnlineScreenTest, LobbyWithoutCloudLogsTheRefusedCallAndKeepsTheLoadingPopup) {
    eng::log::TakeRecent();
    OpenLobby();
    auto log = eng::log::TakeRecent();
    EXPECT_TRUE(Logged(log, "cannot call 'getGames'")) << log.size();
    Frames(30);
    EXPECT_GT(engine_->world().Find("loadingTweenScale")->scale, 0.9f);
}

TEST_F(OnlineScreenTest, AnEmptyListSaysSoAndAListWithGamesDoesNot) {
    Lobby* lobby = OpenLobby();
    const auto shown = [&] {
        auto* o = engine_->world().Find("emptyListLabel");
        return o && o->ActiveInHierarchy();
    };
    EXPECT_FALSE(shown()) << "nothing is said before the list arrives";
    lobby->OnSuccessGetGames(R"({"games": []})");
    EXPECT_TRUE(shown());
    EXPECT_EQ(Text("emptyListLabel"), "Niciun joc încă. Creează unul!");
    lobby->OnSuccessGetGames(R"({"games": [{"id": "g", "name": "Un joc", "players": {"x": {}}}]})");
    EXPECT_FALSE(shown());
}

TEST_F(OnlineScreenTest, RowsShowStatusAndOnlyOpenedGamesAreClickable) {
    Lobby* lobby = OpenLobby();
    const int adsBefore = test::AdShows();
    lobby->OnSuccessGetGames(R"({"games": [
        {"id": "ended", "name": "Gata", "ended": true, "players": {")" +
                             me_ + R"(": {}}},
        {"id": "mine", "name": "Al meu", "players": {")" +
                             me_ + R"(": {}, "x": {}}},
        {"id": "theirs", "name": "Al lor", "players": {"x": {}}}]})");
    EXPECT_EQ(test::AdShows(), adsBefore + 1);
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    const char* statuses[] = {"Ended", "În desfășurare, deschis.", "În desfășurare, închis."};
    const char* titles[] = {"Gata", "Al meu", "Al lor"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i]->FindChild("gameTitleLabel")->Get<eng::Label>()->text, titles[i]);
        EXPECT_EQ(rows[i]->FindChild("statusLabel")->Get<eng::Label>()->text, statuses[i]);
        EXPECT_EQ(static_cast<bool>(rows[i]->Get<eng::Button>()->onClick), i == 1) << i;
    }
    Frames(1);  // the grid arranges the rows once
    EXPECT_EQ(rows[0]->rect.y, 0);
    EXPECT_GT(rows[2]->rect.y, rows[1]->rect.y);
    EXPECT_FALSE(engine_->world().Find("scrollView")->Get<eng::Grid>()->reposition);

    // Clicking an ended or foreign row does nothing; the opened one stores its id and
    // fades to the match screen.
    engine_->QueueClick(rows[0]->Get<eng::Button>());
    engine_->QueueClick(rows[2]->Get<eng::Button>());
    Frames(1);
    EXPECT_EQ(engine_->prefs().GetString(Constants::PREF_ONLINE_GAME_ID, "none"), "none");
    engine_->QueueClick(rows[1]->Get<eng::Button>());
    Seconds(1);
    EXPECT_EQ(engine_->prefs().GetString(Constants::PREF_ONLINE_GAME_ID, ""), "mine");
    EXPECT_EQ(engine_->scenes().current(), Constants::SCENE_ONLINE_GAME);
}

TEST_F(OnlineScreenTest, TheDumpListsTheRowsOnlyWhileTheLobbyShows) {
    Lobby* lobby = OpenLobby();
    lobby->OnSuccessGetGames(R"({"games": [{"name": "Unu", "players": {")" + me_ +
                             R"(": {}}}, {"name": "Doi", "ended": true}]})");
    auto dump = nlohmann::json::parse(eng::Dump(*engine_));
    ASSERT_TRUE(dump.contains("rows")) << dump.dump().substr(0, 300);
    EXPECT_EQ(dump["rows"], nlohmann::json::parse(R"([
        {"title": "Unu", "status": "În desfășurare, deschis.", "clickable": true},
        {"title": "Doi", "status": "Ended", "clickable": false}])"));
    EXPECT_FALSE(dump.contains("online"));
    OpenMatch();
    dump = nlohmann::json::parse(eng::Dump(*engine_));
    EXPECT_FALSE(dump.contains("rows"));
    EXPECT_EQ(dump["online"]["started"], false);
    EXPECT_EQ(dump["online"]["game"]["maxPlayers"], 0);
}

TEST_F(OnlineScreenTest, ListResultsAddUpAndBadTextBuildsNothing) {
    Lobby* lobby = OpenLobby();
    int ads = test::AdShows();
    lobby->OnSuccessGetGames(R"({"games": []})");
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(test::AdShows(), ++ads);  // an empty list still shows the interstitial
    Frames(1);
    // Two refresh results arriving one after the other both add their rows.
    lobby->OnSuccessGetGames(R"({"games": [{"name": "a"}]})");
    lobby->OnSuccessGetGames(R"({"games": [{"name": "b"}, {"name": "c"}]})");
    EXPECT_EQ(Rows().size(), 3u);
    ads += 2;
    eng::log::TakeRecent();
    lobby->OnSuccessGetGames(R"({"games": "nope"})");
    EXPECT_TRUE(Logged(eng::log::TakeRecent(), "cannot read the games list"));
    EXPECT_EQ(Rows().size(), 3u);
    EXPECT_EQ(test::AdShows(), ads);  // no interstitial after a decoding error
    engine_->prefs().SetInt(Constants::ANDROID_ONLINE_SCREEN_INTERSTITIAL, 0);
    lobby->OnSuccessGetGames(R"({"games": []})");
    EXPECT_EQ(test::AdShows(), ads);
    lobby->OnFailedGetGames("server said no");
    Frames(20);
    EXPECT_EQ(Text("messageLabel"), "Nu am putut lua jocurile :(");
}

TEST_F(OnlineScreenTest, CategoryPickerOffersTheBankAndStartsOnToate) {
    Lobby* lobby = OpenLobby();
    auto* picker = Get<eng::DropDown>("CategoryPicker");
    EXPECT_EQ(picker->options.size(), 17u);
    EXPECT_EQ(picker->value, "Toate");
    EXPECT_EQ(lobby->SelectedCategory(), "Toate");
    EXPECT_FALSE(picker->Select("Toate"));  // shown, but not one of the items
    EXPECT_TRUE(picker->Select("Istorie"));
    EXPECT_EQ(lobby->SelectedCategory(), "Istorie");
    EXPECT_EQ(Text("selectedCategoryLabel"), "Istorie");
}

TEST_F(OnlineScreenTest, TheNicknameFieldWritesThePreference) {
    OpenLobby();
    EXPECT_EQ(PrefUtils::GetUserNickname(*engine_), "New Player");
    auto* field = Get<eng::InputField>("NicknameField");
    field->SetText("Ana Maria");
    Frames(1);
    EXPECT_EQ(engine_->prefs().GetString(Constants::PREF_USER_NICKNAME, ""), "Ana Maria");
    field->SetText("   ");
    Frames(1);
    EXPECT_FALSE(engine_->prefs().HasKey(Constants::PREF_USER_NICKNAME));
    EXPECT_EQ(PrefUtils::GetUserNickname(*engine_), "New Player");
    engine_->prefs().SetString(Constants::PREF_USER_NICKNAME, "Ion");
    OpenLobby();
    EXPECT_EQ(Get<eng::InputField>("NicknameField")->Text(), "Ion");
}

TEST_F(OnlineScreenTest, TheListScrollsClipsItsRowsAndADragClicksNothing) {
    Lobby* lobby = OpenLobby();
    std::string games;
    for (int i = 0; i < 12; ++i)
        games += std::string(i ? "," : "") + R"({"id": "g)" + std::to_string(i) +
                 R"(", "name": "Joc )" + std::to_string(i) + R"(", "players": {")" + me_ +
                 R"(": {}}})";
    lobby->OnSuccessGetGames(R"({"games": [)" + games + "]}");
    Frames(1);
    auto* view = Get<eng::ScrollView>("ListViewport");
    ASSERT_GT(view->MaxOffset(), 0);
    eng::Rect window = engine_->world().Find("ListViewport")->WorldRect();
    // The last row lies below the window: drawn nowhere, and a press there hits nothing.
    eng::Object* last = Rows().back();
    eng::Rect r = last->WorldRect();
    ASSERT_GT(r.y, window.y + window.h);
    EXPECT_EQ(engine_->ButtonAt(r.x + 10, r.y + 10), nullptr);
    for (auto& c : eng::BuildDrawList(engine_->world())) {
        if (c.kind == eng::DrawCommand::kText) {
            EXPECT_NE(c.text, "Joc 11");
        }
    }

    // A drag that starts on a row scrolls the list and does not click that row.
    eng::Rect first = Rows().front()->WorldRect();
    float x = first.x + 40, y = first.y + 40;
    auto frame = [&](eng::PointerEvent::Kind k, float py) {
        eng::InputFrame f;
        f.pointers.push_back({k, x, py, 0});
        engine_->Frame(f);
    };
    frame(eng::PointerEvent::down, y + 300);
    for (int i = 1; i <= 10; ++i) frame(eng::PointerEvent::move, y + 300 - 30 * i);
    frame(eng::PointerEvent::up, y);
    EXPECT_NEAR(view->offset(), 300, 1);
    Frames(30);
    EXPECT_EQ(engine_->scenes().current(), Constants::SCENE_LOBBY);
    // The wheel scrolls the list under the mouse, a notch at a time.
    eng::InputFrame wheel;
    wheel.pointers.push_back({eng::PointerEvent::move, x, window.y + 20, 0});
    wheel.wheel = 1;
    engine_->Frame(wheel);
    EXPECT_NEAR(view->offset(), 300 - view->wheelStep, 1);
    // Scrolled to the end, the last row sits inside the window and can be tapped.
    view->ScrollTo(1e6);
    r = last->WorldRect();
    EXPECT_LE(r.y + r.h, window.y + window.h + 0.5f);
    EXPECT_EQ(engine_->ButtonAt(r.x + 10, r.y + 10), last->Get<eng::Button>());
}

// ---- the match screen ---------------------------------------------------------------

class MatchTest : public OnlineScreenTest {
  protected:
    void Snapshot(OnlineGame* m, Value v) {
        m->HandleValueChanged(nullptr, {std::nullopt, std::move(v)});
    }
};

TEST_F(MatchTest, SnapshotsUpdateTheRecordAndAFullGameStartsOnce) {
    OnlineGame* m = OpenMatch();
    Value::Table one = Node(2, Value::Table{{me_, Value::Table{{"name", "Eu"}}}});
    Snapshot(m, one);
    Frames(1);
    EXPECT_EQ(m->record().maxPlayers, 2);
    EXPECT_FALSE(m->started());
    // Three players in a game of two: above maxPlayers does not start it either.
    Snapshot(m, Node(2, Value::Table{{"a", 1}, {"b", 1}, {"c", 1}}));
    Frames(1);
    EXPECT_FALSE(m->started());
    Value::Table two = Node(2, Value::Table{{me_, Value::Table{{"name", "Eu"}}},
                                            {"other", Value::Table{{"name", "Tu"}}}});
    Snapshot(m, two);
    Frames(1);
    EXPECT_TRUE(m->started());
    EXPECT_FALSE(m->clockRuns()) << "the count starts with the server's first question";
    // One entry per player, named from the snapshot.
    std::vector<std::string> names;
    for (auto& c : engine_->world().Find("playersGrid")->children())
        if (!c->destroyed()) names.push_back(c->FindChild("nameLabel")->Get<eng::Label>()->text);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Eu", "Tu"}));
    // Once started, later snapshots only update the record.
    Snapshot(m, Node(5, Value::Table{{"x", 1}}));
    Frames(1);
    EXPECT_TRUE(m->started());
    EXPECT_EQ(m->record().maxPlayers, 5);
}

TEST_F(MatchTest, BadSnapshotsAreLoggedAndLeaveTheRecordForTheNextOne) {
    OnlineGame* m = OpenMatch();
    Snapshot(m, Node(4));
    Frames(1);
    ASSERT_EQ(m->record().maxPlayers, 4);
    Value::Table noPlayers = Node(9);
    noPlayers.erase("players");
    struct Case {
        const char* what;
        Value snapshot;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"no value", Value(nullptr), "has no value"},
        {"no players", noPlayers, "no 'players'"},
        {"players not a table", Node(9, Value("p")), "'players' is not a table"},
        {"fractional maxPlayers", Node(9.5), "fractional"},
        {"the node of all games", Value::Table{{"g1", Value::Table{}}}, "no 'players'"},
    };
    for (const Case& c : cases) {
        eng::log::TakeRecent();
        Snapshot(m, c.snapshot);
        Frames(1);
        EXPECT_TRUE(Logged(eng::log::TakeRecent(), c.logged)) << c.what;
        EXPECT_EQ(m->record().maxPlayers, 4) << c.what;
    }
    eng::log::TakeRecent();
    m->HandleValueChanged(nullptr, {std::string("permission denied"), {}});
    Frames(1);
    auto log = eng::log::TakeRecent();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "eroare");
    EXPECT_EQ(log.back(), "permission denied");
    Snapshot(m, Node(6));  // later snapshots are still processed
    Frames(1);
    EXPECT_EQ(m->record().maxPlayers, 6);
}

TEST_F(MatchTest, CountdownShowsTwentyToZeroThenSendsAndStops) {
    OnlineGame* m = OpenMatch();
    eng::log::TakeRecent();
    m->StartCountdown(true);
    std::vector<std::string> shown{Text("countdownUILabel")};
    for (int s = 0; s < 23; ++s) {
        Seconds(1);
        if (shown.back() != Text("countdownUILabel")) shown.push_back(Text("countdownUILabel"));
    }
    std::vector<std::string> expected{""};
    for (int s = 20; s >= 0; --s) expected.push_back(std::to_string(s));
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(m->clockRuns());  // the answer "-1" stopped the clock
    // No cloud here: the sendAnswer call is refused, which shows it was made.
    EXPECT_TRUE(Logged(eng::log::TakeRecent(), "cannot call 'sendAnswer'"));
}

TEST_F(MatchTest, AStoppedClockHoldsItsNumberAndNeverSends) {
    OnlineGame* m = OpenMatch();
    eng::log::TakeRecent();
    m->StartCountdown(false);
    Seconds(3.1);
    EXPECT_EQ(Text("countdownUILabel"), "21");  // a clock that never ran
    m->SetClockRunning(true);
    Seconds(3);
    EXPECT_EQ(Text("countdownUILabel"), "18");
    m->SetClockRunning(false);
    Seconds(40);
    EXPECT_EQ(Text("countdownUILabel"), "18");
    EXPECT_EQ(m->secondsLeft(), 17);
    EXPECT_FALSE(Logged(eng::log::TakeRecent(), "sendAnswer"));
}

TEST_F(MatchTest, ActionsQueuedForAScreenThatEndedNeverRun) {
    OnlineGame* m = OpenMatch();
    Snapshot(m, Node(7));  // queued, not yet drained
    EXPECT_FALSE(engine_->mainThread().Empty());
    ASSERT_TRUE(engine_->scenes().LoadNow(Constants::SCENE_MENU));
    Frames(1);
    EXPECT_TRUE(engine_->mainThread().Empty());
    OnlineGame* again = OpenMatch();
    Frames(2);
    EXPECT_EQ(again->record().maxPlayers, 0);
    Back();  // the back key returns to the lobby
    Frames(1);
    EXPECT_EQ(engine_->scenes().current(), Constants::SCENE_LOBBY);
}

// A live match's node: three questions; `players` maps an id to {name, score,
// answered, letter}. The right letter of question q is "ABC"[q], shown once closed.
struct Seat {
    const char* name;
    int score;
    bool answered;
    Value letter;
};
Value::Table MatchNode(int current, bool open, std::int64_t leftMs,
                       const std::map<std::string, Seat>& seats, bool ended = false,
                       Value winner = nullptr) {
    // The live node hands arrays over as tables keyed by number.
    Value::Table questions;
    for (int q = 0; q < 3; ++q) {
        Value::Table t{{"questionText", "Întrebarea " + std::to_string(q)},
                       {"answerA", "a" + std::to_string(q)},
                       {"answerB", "b" + std::to_string(q)},
                       {"answerC", "c" + std::to_string(q)},
                       {"answerD", "d" + std::to_string(q)}};
        if (q < current || (q == current && !open)) t["correctAnswer"] = std::string(1, "ABC"[q]);
        questions[std::to_string(q)] = std::move(t);
    }
    Value::Table players;
    for (const auto& [id, s] : seats)
        players[id] = Value::Table{
            {"name", s.name}, {"score", s.score}, {"answered", s.answered}, {"letter", s.letter}};
    using namespace std::chrono;
    const std::int64_t now =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return {
        {"maxPlayers", 2},          {"emote", 0},        {"emoteDate", 0},     {"players", players},
        {"questions", questions},   {"started", true},   {"current", current}, {"open", open},
        {"deadline", now + leftMs}, {"serverTime", now}, {"ended", ended},     {"winner", winner}};
}

nlohmann::json MatchDump(quizdor::eng::Engine& engine) {
    for (auto& [key, section] : engine.services().dumpSections())
        if (key == "online") return nlohmann::json::parse(section())["match"];
    return nullptr;
}

TEST_F(MatchTest, AQuestionIsChosenConfirmedRevealedAndTheNextStartsClean) {
    OnlineGame* m = OpenMatch();
    Snapshot(m,
             MatchNode(0, true, 8000,
                       {{me_, {"Eu", 0, false, nullptr}}, {"other", {"Tu", 0, false, nullptr}}}));
    Frames(1);
    EXPECT_EQ(Text("labelEnunt"), "Întrebarea 0");
    EXPECT_EQ(Text("labelB"), "b0");
    EXPECT_EQ(Text("matchStatusLabel"), "Întrebarea 1 din 3");
    EXPECT_TRUE(m->clockRuns());
    EXPECT_EQ(m->secondsLeft(), 8) << "counted from the server's deadline";
    auto light = [&](const char* name) { return Get<eng::Sprite>(name); };

    // Choose C, change to B, confirm: the answer goes out once and the board locks.
    Tap("C");
    Tap("B");
    EXPECT_EQ(m->chosen(), "B");
    EXPECT_EQ(light("B2")->alpha, 1.f);
    EXPECT_EQ(light("C2")->alpha, 0.f);
    eng::log::TakeRecent();
    Tap("SpriteRaspunsFinal");
    EXPECT_TRUE(Logged(eng::log::TakeRecent(), "cannot call 'sendAnswer'"));
    EXPECT_FALSE(m->clockRuns());
    EXPECT_FALSE(Get<eng::Button>("A")->isEnabled);
    Tap("SpriteRaspunsFinal");
    EXPECT_FALSE(Logged(eng::log::TakeRecent(), "sendAnswer")) << "one answer a question";
    auto dump = MatchDump(*engine_);
    EXPECT_EQ(dump["open"], true);
    EXPECT_TRUE(dump["players"][me_]["letter"].is_null());

    // The reveal: the right answer lit, the wrong pick marked, who picked what.
    Snapshot(m, MatchNode(0, false, -500,
                          {{me_, {"Eu", 0, true, "B"}}, {"other", {"Tu", 1, true, "A"}}}));
    Frames(1);
    EXPECT_EQ(light("A2")->alpha, 1.f);
    EXPECT_EQ(light("B2")->alpha, 1.f);
    EXPECT_GT(light("A2")->color.g, light("A2")->color.r) << "the right answer in green";
    EXPECT_GT(light("B2")->color.r, light("B2")->color.g) << "the wrong pick in red";
    EXPECT_EQ(light("C2")->alpha, 0.f);
    EXPECT_EQ(Text("MarksA"), "Tu");
    EXPECT_EQ(Text("MarksB"), "Eu");
    dump = MatchDump(*engine_);
    EXPECT_EQ(dump["open"], false);
    EXPECT_EQ(dump["players"][me_]["letter"], "B");
    EXPECT_EQ(dump["players"]["other"]["score"], 1);
    EXPECT_EQ(dump["ended"], false);

    // The next question: a clean board and a running clock again.
    Snapshot(m,
             MatchNode(1, true, 5000,
                       {{me_, {"Eu", 0, false, nullptr}}, {"other", {"Tu", 1, false, nullptr}}}));
    Frames(1);
    EXPECT_EQ(Text("labelEnunt"), "Întrebarea 1");
    EXPECT_EQ(light("A2")->alpha, 0.f);
    EXPECT_EQ(Text("MarksA"), "");
    EXPECT_TRUE(Get<eng::Button>("A")->isEnabled);
    EXPECT_EQ(m->chosen(), "");
    EXPECT_TRUE(m->clockRuns());
    EXPECT_EQ(m->secondsLeft(), 5);
}

TEST_F(MatchTest, ComingBackMidQuestionKeepsTheAnswerAndTheEndShowsTheWinner) {
    OnlineGame* m = OpenMatch();
    // Answered before leaving: the board takes no second letter and the clock stays.
    Snapshot(m, MatchNode(2, true, 6000,
                          {{me_, {"Eu", 1, true, nullptr}}, {"other", {"Tu", 1, false, nullptr}}}));
    Frames(1);
    Tap("A");
    EXPECT_EQ(m->chosen(), "");
    EXPECT_FALSE(m->clockRuns());
    EXPECT_EQ(MatchDump(*engine_)["answered"], true);

    struct Case {
        int mine, theirs;
        Value winner;
        const char* shown;
    };
    for (const Case& c :
         {Case{2, 1, Value(me_), "Ai câștigat!"}, Case{1, 2, "other", "A câștigat Tu"},
          Case{2, 2, nullptr, "Egalitate!"}}) {
        m = OpenMatch();
        Snapshot(
            m, MatchNode(2, false, -1500,
                         {{me_, {"Eu", c.mine, true, "C"}}, {"other", {"Tu", c.theirs, true, "A"}}},
                         true, c.winner));
        Frames(1);
        EXPECT_FALSE(engine_->world().Find("ResultsPanel")->activeSelf())
            << "the last reveal shows first";
        Seconds(3.5);
        EXPECT_TRUE(engine_->world().Find("ResultsPanel")->activeSelf()) << c.shown;
        EXPECT_EQ(Text("labelWinner"), c.shown);
        EXPECT_NE(Text("labelScores").find("Eu: " + std::to_string(c.mine)), std::string::npos);
        auto dump = MatchDump(*engine_);
        EXPECT_EQ(dump["ended"], true);
        EXPECT_EQ(dump["winner"],
                  c.winner.IsNull() ? nlohmann::json() : nlohmann::json(c.winner.AsString()));
    }
    Tap("BackToLobby");
    Frames(2);
    EXPECT_EQ(engine_->scenes().current(), Constants::SCENE_LOBBY);
}

// The node as the server now sends it: the questions opened so far (question q's
// right letter "ABC..."[q] once closed), the match's length, and server times.
Value::Table TimedNode(int current, bool open, std::int64_t openedAt, std::int64_t deadline,
                       const std::map<std::string, Seat>& seats, int count = 20) {
    Value::Table questions;
    for (int q = 0; q <= current; ++q) {
        Value::Table t{{"id", "q" + std::to_string(q)},
                       {"questionText", "Întrebarea " + std::to_string(q)},
                       {"answerA", "a"},
                       {"answerB", "b"},
                       {"answerC", "c"},
                       {"answerD", "d"}};
        if (q < current || !open)
            t["correctAnswer"] = std::string(1, static_cast<char>('A' + q % 4));
        questions[std::to_string(q)] = std::move(t);
    }
    Value::Table players;
    for (const auto& [id, s] : seats)
        players[id] = Value::Table{
            {"name", s.name}, {"score", s.score}, {"answered", s.answered}, {"letter", s.letter}};
    return {{"maxPlayers", 2},        {"emote", 0},
            {"emoteDate", 0},         {"players", players},
            {"questions", questions}, {"questionCount", count},
            {"started", true},        {"current", current},
            {"open", open},           {"openedAt", openedAt},
            {"deadline", deadline},   {"serverTime", openedAt},
            {"ended", false},         {"winner", nullptr}};
}

// On a clock of the test's own: the count shows each question's own time from its
// first frame, follows the server's deadline, and shows the server's time left to a
// screen opened mid-question, for question times of 1 s to an hour.
TEST_F(MatchTest, TheCountFollowsTheServersDeadlineForAnyQuestionTime) {
    const std::map<std::string, Seat> seats = {{me_, {"Eu", 0, false, nullptr}},
                                               {"other", {"Tu", 0, false, nullptr}}};
    std::int64_t now = 1'700'000'000'000;
    for (std::int64_t full : {1000LL, 30000LL, 3'600'000LL}) {
        SCOPED_TRACE(full);
        OnlineGame* m = OpenMatch();
        m->SetLocalClock([&] { return now; });
        const std::int64_t opened = now, deadline = now + full;
        Snapshot(m, TimedNode(0, true, opened, deadline, seats));
        Frames(1);
        EXPECT_EQ(Text("countdownUILabel"), std::to_string(full / 1000)) << "its own full time";
        // Shown second by second: N from exactly N seconds before the deadline.
        struct Step {
            std::int64_t leftMs;
            const char* shown;
        };
        for (const Step& step :
             {Step{full - 1, ""}, Step{1001, "2"}, Step{1000, "1"}, Step{1, "1"}, Step{0, "0"}}) {
            if (step.leftMs >= full) continue;
            now = deadline - step.leftMs;
            Frames(1);
            const std::string expected =
                step.shown[0] ? step.shown : std::to_string((step.leftMs + 999) / 1000);
            EXPECT_EQ(Text("countdownUILabel"), expected) << step.leftMs << " ms left";
        }
        EXPECT_FALSE(m->clockRuns());
        EXPECT_FALSE(Get<eng::Button>("A")->isEnabled) << "the time is up here too";
        EXPECT_EQ(m->alert(), "Timpul a expirat.") << "nothing was sent: the player is told";

        // Opened again halfway: the server's time left, not a fresh count.
        now = opened + full / 2 - 300;
        m = OpenMatch();
        m->SetLocalClock([&] { return now; });
        Snapshot(m, TimedNode(0, true, opened, deadline, seats));
        Frames(1);
        EXPECT_EQ(Text("countdownUILabel"), std::to_string((full / 2 + 300 + 999) / 1000));
        now = deadline + 5000;
    }
}

// When the time runs out nothing is sent ("-1" included): the server closes the
// question itself. A confirm after the deadline says so and does not count as sent;
// the next question starts from its own time, and the results show no count.
TEST_F(MatchTest, TheDeadlineIsTheServersAndALateConfirmSaysSo) {
    const std::map<std::string, Seat> seats = {{me_, {"Eu", 0, false, nullptr}},
                                               {"other", {"Tu", 0, false, nullptr}}};
    std::int64_t now = 1'700'000'000'000;
    OnlineGame* m = OpenMatch();
    m->SetLocalClock([&] { return now; });
    eng::log::TakeRecent();
    const std::int64_t deadline = now + 20000;
    Snapshot(m, TimedNode(0, true, now, deadline, seats));
    Frames(1);
    Tap("B");
    now = deadline + 40;  // between two frames: the confirm comes first
    m->OnFinalAnswerClick();
    EXPECT_EQ(m->alert(), "Timpul a expirat.");
    EXPECT_FALSE(m->answerSent());
    EXPECT_EQ(Text("matchStatusLabel"), "Întrebarea 1 din 20");
    Frames(1);
    Tap("SpriteRaspunsFinal");
    now += 5000;  // past the server's grace, with no close yet
    Frames(2);
    EXPECT_FALSE(Logged(eng::log::TakeRecent(), "sendAnswer")) << "nothing is sent, not even -1";
    EXPECT_EQ(Text("countdownUILabel"), "0");

    // The close, then the next question: its own time from the first frame.
    Snapshot(m, TimedNode(0, false, deadline - 20000, deadline, seats));
    Frames(1);
    EXPECT_EQ(Text("countdownUILabel"), "") << "no count over the reveal";
    Snapshot(m, TimedNode(1, true, now, now + 15000, seats));
    Frames(1);
    EXPECT_EQ(Text("countdownUILabel"), "15");
    EXPECT_EQ(m->alert(), "") << "the message went with its question";
    Tap("C");
    Tap("SpriteRaspunsFinal");
    EXPECT_TRUE(m->answerSent());
    EXPECT_EQ(Text("matchStatusLabel"), "Întrebarea 2 din 20 · răspuns trimis");

    // The end: the results alone, without a count, and Enter or Escape leave them.
    for (const bool enter : {true, false}) {
        m = OpenMatch();
        Overlay::Instance(*engine_)
            .HideLoading();  // left up by the lobby, which has no server here
        m->SetLocalClock([&] { return now; });
        auto last = TimedNode(19, false, now - 3000, now - 1000, seats);
        last["ended"] = true;
        Snapshot(m, last);
        Frames(1);
        Seconds(3.5);
        ASSERT_TRUE(engine_->world().Find("ResultsPanel")->activeSelf());
        EXPECT_EQ(Text("countdownUILabel"), "");
        EXPECT_FALSE(engine_->world().Find("MatchBoard")->activeSelf());
        ASSERT_EQ(engine_->InputHolder(), nullptr)
            << engine_->InputHolder()->name() << " holds the keys";
        eng::InputFrame key;
        key.keysDown.push_back(enter ? eng::Key::enter : eng::Key::back);
        engine_->Frame(key);
        Frames(2);
        EXPECT_EQ(engine_->scenes().current(), Constants::SCENE_LOBBY)
            << (enter ? "Enter" : "Escape");
    }
}

TEST_F(MatchTest, MalformedMatchFieldsAreLoggedAndShowNothing) {
    OnlineGame* m = OpenMatch();
    const std::map<std::string, Seat> seats = {{me_, {"Eu", 0, false, nullptr}},
                                               {"other", {"Tu", 0, false, nullptr}}};
    struct Case {
        const char* what;
        const char* key;
        Value value;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"current as text", "current", "0", "'current' is not a whole number"},
        {"current past the questions", "current", 7, "names no question"},
        {"open missing", "open", nullptr, "no 'open'"},
        {"deadline fractional", "deadline", 1.5, "'deadline' is not a whole number"},
        {"questions as text", "questions", "q", "'questions'"},
    };
    for (const Case& c : cases) {
        auto node = MatchNode(0, true, 5000, seats);
        node[c.key] = c.value;
        eng::log::TakeRecent();
        Snapshot(m, node);
        Frames(1);
        EXPECT_TRUE(Logged(eng::log::TakeRecent(), c.logged)) << c.what;
        EXPECT_FALSE(m->match().running) << c.what;
        EXPECT_EQ(Text("labelEnunt"), "") << c.what;
    }
}

}  // namespace
}  // namespace quizdor
