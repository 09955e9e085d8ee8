#include "online/online_game.h"

#include "core/constants.h"
#include "core/pref_utils.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "online/cloud_function_call.h"
#include "online/cloud_services.h"

#include <chrono>
#include <cstdlib>
#include <set>

namespace quizdor {

namespace {
const char* g_kOnlineSection = "online";
const char* g_kBusyProbe = "match's first value";
const eng::Color kOwnName{0.96f, 0.72f, 0.24f, 1};
}  // namespace

void PlayerContainer::Awake() {
    if (eng::Object* o = object()->FindChild("nameLabel")) nameLabel = o->Get<eng::Label>();
    if (eng::Object* o = object()->FindChild("scoreLabel")) scoreLabel = o->Get<eng::Label>();
}

void PlayerContainer::SetDetails(const Game& game) {
    if (!nameLabel) return;
    std::string name = playerId;
    auto it = game.players.find(playerId);
    if (it != game.players.end())
        if (const net::Value* n = it->second.Find("name");
            n && n->IsString() && !n->AsString().empty())
            name = n->AsString();
    nameLabel->text = name;
    if (playerId == PrefUtils::GetDeviceId(engine())) nameLabel->color = kOwnName;
    if (scoreLabel && it != game.players.end())
        if (const net::Value* s = it->second.Find("score"); s && s->IsInt())
            scoreLabel->text = std::to_string(s->AsInt());
}

namespace {
std::int64_t WallMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

OnlineGame::OnlineGame() : roundSeconds(Constants::ROUND_SECONDS), localMs_(WallMs) {
    const char* logTimes = std::getenv("QUIZDOR_LOG_MATCH_TIMES");
    logTimes_ = logTimes && *logTimes && std::string(logTimes) != "0";
    Bind("OnBackButtonClick", [this] { OnBackButtonClick(); });
    Bind("selectA", [this] { Select('A'); });
    Bind("selectB", [this] { Select('B'); });
    Bind("selectC", [this] { Select('C'); });
    Bind("selectD", [this] { Select('D'); });
    Bind("OnFinalAsnwerClick", [this] { OnFinalAnswerClick(); });
    Bind("OnResultsBackClick", [this] { OnResultsBackClick(); });
    Bind("OpenReport", [this] { OpenReport(); });
    Bind("OnDeCeClick", [this] { OnDeCeClick(); });
    Bind("CloseExplanation", [this] { CloseExplanation(); });
}

void OnlineGame::Start() {
    eng::Engine& e = engine();
    // Settled, while listening, once the first value is in.
    e.services().AddBusyProbe(g_kBusyProbe, [this] { return awaitingFirstValue_ && listener_; });
    e.services().SetDumpSection(g_kOnlineSection, [this] { return OnlineJson(); });
    if (DeviceMustReregister(engine()) && matchStatusLabel_)
        matchStatusLabel_->text = "Acest dispozitiv trebuie înregistrat din nou pe server.";
    net::CloudClient* cloud = e.Provided<net::CloudClient>();
    if (!cloud) {
        eng::log::Error("Could not resolve all cloud dependencies: no cloud service is set up");
        return;
    }
    cloud->CheckHealth([to = eng::MainThreadTarget(*this)](net::HealthStatus status) {
        if (status.available) {
            to.Post([](OnlineGame& game) { game.StartGame(); });
        } else {
            eng::log::Error("Could not resolve all cloud dependencies: {}", status.status);
        }
    });
}

void OnlineGame::OnDestroy() {
    // No callback of the listener starts after this; whatever it posted is dropped, as
    // this screen's Id no longer resolves.
    listener_.Remove();
    if (eng::Engine* e = world() ? world()->engine() : nullptr) {
        e->services().RemoveBusyProbe(g_kBusyProbe);
        e->services().RemoveDumpSection(g_kOnlineSection);
    }
}

void OnlineGame::Update() {
    if (engine().input().BackPressed()) {
        engine().scenes().Load(Constants::SCENE_LOBBY);
        return;
    }
    FollowServerClock();
    RefreshAlert();
    // The disc is the count's: with no count (waiting, the reveal, the end) it goes too.
    if (countdownUILabel && countdownDisc_)
        countdownDisc_->object()->SetActive(!countdownUILabel->text.empty());
}

void OnlineGame::OnBackButtonClick() {
    engine().scenes().Load(Constants::SCENE_LOBBY);
}

void OnlineGame::StartGame() {
    net::CloudClient* cloud = engine().Provided<net::CloudClient>();
    if (!cloud) return;
    const std::string path = "games/" + PrefUtils::GetOnlineGameId(engine());
    awaitingFirstValue_ = true;
    listening_ = true;
    streamSeenAt_ =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    StartSequence(SampleServerClock());
    // The listener's callbacks run on the cloud client's thread, where they only post
    // to this screen by its Id. Removing the listener (OnDestroy) waits for a running one.
    const eng::MainThreadTarget to(*this);
    listener_ = cloud->Listen(
        path,
        [to](const net::Value& node) {
            Deliver(to, {std::nullopt, node});
        },
        [to](const std::string& error) {
            Deliver(to, {error, {}});
        });
}

void OnlineGame::HandleValueChanged(const void*, ValueChangedEventArgs args) {
    Deliver(eng::MainThreadTarget(*this), std::move(args));
}

void OnlineGame::Deliver(const eng::MainThreadTarget<OnlineGame>& to, ValueChangedEventArgs args) {
    to.Post([args = std::move(args)](OnlineGame& game) { game.ProcessSnapshot(args); });
}

void OnlineGame::ProcessSnapshot(const ValueChangedEventArgs& args) {
    awaitingFirstValue_ = false;
    if (args.databaseError) {
        eng::log::Info("eroare");
        eng::log::Error("{}", *args.databaseError);
        return;
    }
    try {
        if (args.snapshot.IsNull() && !gameGone_ && listening_) {
            // The server does not know the game (its store lost it): no ghost game.
            gameGone_ = true;
            RefreshAlert();
            StartSequence(BackToLobbyAfterGone());
        }
        if (args.snapshot.IsNull()) throw net::ValueError("the game's node has no value");
        if (!args.snapshot.IsTable()) throw net::ValueError("the game's node is not a table");
        const net::Value::Table& snapshot = args.snapshot.AsTable();
        const net::Value* players = args.snapshot.Find(Game::playersField);
        if (!players) throw net::ValueError("the game's node has no 'players'");
        if (!players->IsTable()) throw net::ValueError("'players' is not a table");
        const auto count = static_cast<std::int64_t>(players->AsTable().size());
        game.setDetails(snapshot);
        ShowPlayers(snapshot);
        if (!gameStarted && count == game.maxPlayers) GameStarted();
        ShowMatch(snapshot);
    } catch (const net::ValueError& e) {
        eng::log::Error("game snapshot: {}", e.what());
    }
}

void OnlineGame::ShowPlayers(const net::Value::Table& snapshot) {
    if (auto it = snapshot.find("name");
        it != snapshot.end() && it->second.IsString() && gameNameLabel_)
        gameNameLabel_->text = it->second.AsString();
    if (matchStatusLabel_) {
        if (DeviceMustReregister(engine()))
            matchStatusLabel_->text = "Acest dispozitiv trebuie înregistrat din nou pe server.";
        else if (gameStarted || game.GetCurrentPlayersNumber() >= game.maxPlayers)
            matchStatusLabel_->text = "Jocul a început!";
        else
            matchStatusLabel_->text =
                "Așteptăm jucătorii: " + std::to_string(game.GetCurrentPlayersNumber()) + " din " +
                std::to_string(game.maxPlayers);
    }
    if (!playersGrid_ || !playerPrefab) return;
    eng::Object* list = playersGrid_->object();
    std::set<std::string> shown;
    for (auto& child : list->children())
        if (auto* p = child->Get<PlayerContainer>(); p && !child->destroyed())
            shown.insert(p->playerId);
    std::set<std::string> wanted;
    for (auto& [id, entry] : game.players) wanted.insert(id);
    if (shown != wanted) {
        std::vector<eng::Object*> old;
        for (auto& child : list->children()) old.push_back(child.get());
        for (eng::Object* o : old) engine().world().Destroy(o);
        for (const std::string& id : wanted) {
            eng::Object* entry =
                engine().scenes().Instantiate(*playerPrefab.get(), *list, "PlayerContainer");
            if (!entry) continue;
            entry->Add<PlayerContainer>()->playerId = id;
        }
        playersGrid_->reposition = true;
    }
    for (auto& child : list->children())
        if (auto* p = child->Get<PlayerContainer>(); p && !child->destroyed()) p->SetDetails(game);
}

void OnlineGame::GameStarted() {
    gameStarted = true;
    if (matchStatusLabel_) matchStatusLabel_->text = "Jocul a început!";
    // Each question's count follows the server's deadline once it opens (online_match).
}

void OnlineGame::StartCountdown(bool clockRunning) {
    if (countdownStarted_) return;
    countdownStarted_ = true;
    runCountdown = clockRunning;
    StartSequence(Countdown());
}

eng::Sequence OnlineGame::Countdown() {
    if (roundSeconds >= 0) {
        co_await eng::Wait{1};
        while (true) {
            if (runCountdown) {
                countdownUILabel->text = std::to_string(roundSeconds);
                --roundSeconds;
            } else {
                // A stopped clock keeps showing the last number shown.
                countdownUILabel->text = std::to_string(roundSeconds + 1);
            }
            if (roundSeconds < 0) break;
            co_await eng::Wait{1};
        }
    }
    // The next question starts a new countdown.
    countdownStarted_ = false;
    if (runCountdown) SendAnswer("-1", 0);
}

void OnlineGame::SendAnswer(std::string answerLetter, std::int32_t emote) {
    runCountdown = false;
    net::Value::Table payload;
    payload[Game::playerIdField] = PrefUtils::GetDeviceId(engine());
    payload[Game::answerLetterField] = answerLetter;
    payload[Game::emoteField] = emote;
    payload[Game::gameIdField] = PrefUtils::GetOnlineGameId(engine());
    CloudFunctionCall<std::string> call(DefaultCloud(engine()));
    // One answer a question: the board takes no other letter until the next one. The
    // answer names its question, so a late one cannot land on the next.
    if (match_.running) {
        sentFor_ = match_.current;
        LockAnswers(true);
        payload["question"] = static_cast<std::int64_t>(match_.current);
        const std::int32_t question = match_.current;
        call.OnRefused(
            [this, question](const net::CallOutcome& o) { OnAnswerRefused(question, o); });
        ShowProgress();
    }
    call.CallFunction(Constants::SEND_ANSWER_FUNCTION, eng::MainThreadTarget(*this), nullptr,
                      nullptr, std::move(payload));
}

std::string OnlineGame::OnlineJson() const {
    using net::Value;
    auto text = [](const std::optional<std::string>& t) { return t ? Value(*t) : Value(nullptr); };
    Value::Table record = {{"id", text(game.id)},           {"name", text(game.name)},
                           {"maxPlayers", game.maxPlayers}, {"ended", game.ended},
                           {"emote", game.emote},           {"emoteDate", game.emoteDate},
                           {"players", game.players},       {"questions", game.questions.size()}};
    Value::List drawn, turns;
    for (const auto& d : drawn_) drawn.push_back(Value::List{d.question, d.openedAt, d.drawnAt});
    for (const auto& t : turns_)
        turns.push_back(Value::List{t.question, t.shown, t.wallMs, t.deadline});
    Value::Table j = {
        {"connected", listener_.Connected()},
        {"alert", alertShown_},
        {"shown", shownSeconds_},
        {"clock", Value::Table{{"offsetMs", serverClock_.OffsetMs()},
                               {"uncertaintyMs", serverClock_.UncertaintyMs()},
                               {"samples", serverClock_.SampleCount()}}},
        {"timeline", Value::Table{{"drawn", std::move(drawn)}, {"turns", std::move(turns)}}},
        {"game", std::move(record)},
        {"started", gameStarted},
        {"gameId", PrefUtils::GetOnlineGameId(engine())},
        {"countdown", Value::Table{{"running", runCountdown}, {"seconds", roundSeconds}}},
        {"match", MatchJson()}};
    return net::ToJson(Value(std::move(j)));
}

}  // namespace quizdor
