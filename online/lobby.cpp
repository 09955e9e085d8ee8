#include "online/lobby.h"

#include "core/ads.h"
#include "core/constants.h"
#include "core/pref_utils.h"
#include "core/session_data.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/widgets/button.h"
#include "engine/widgets/dropdown.h"
#include "engine/widgets/sprite.h"
#include "online/cloud_function_call.h"
#include "online/cloud_services.h"
#include "online/refusals.h"
#include "shell/overlay.h"

#include <algorithm>
#include <chrono>

namespace quizdor {

namespace {

const char* g_kRowsSection = "rows";

// Outages are timed in real time, whatever the game's clock does.
double MonotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A key of a listed game: absent leaves the default, present must be of its kind.
const net::Value* Field(const net::Value::Table& t, const char* key) {
    auto it = t.find(key);
    return it == t.end() ? nullptr : &it->second;
}

template <typename F>
auto Checked(const char* key, std::size_t index, F read) {
    try {
        return read();
    } catch (const net::ValueError& e) {
        throw net::ValueError("games[" + std::to_string(index) + "]." + key + ": " + e.what());
    }
}

}  // namespace

GameListObject GameListObject::FromJson(const std::string& text) {
    auto parsed = net::ParseJson(text);
    if (!parsed.ok()) throw net::ValueError("the games list is not JSON: " + parsed.error);
    if (!parsed.value.IsTable()) throw net::ValueError("the games list is not a JSON object");
    GameListObject list;
    const net::Value* games = parsed.value.Find("games");
    if (!games) return list;
    if (!games->IsList()) throw net::ValueError("'games' is not an array");
    std::size_t i = 0;
    for (const net::Value& element : games->AsList()) {
        if (!element.IsTable())
            throw net::ValueError("games[" + std::to_string(i) + "] is not an object");
        const auto& t = element.AsTable();
        auto game = std::make_shared<Game>();
        if (auto* v = Field(t, Game::maxPlayersField))
            game->maxPlayers = Checked("maxPlayers", i, [&] { return v->AsInt(); });
        if (auto* v = Field(t, "name"))
            game->name = Checked("name", i, [&] { return v->AsString(); });
        if (auto* v = Field(t, "ended"))
            game->ended = Checked("ended", i, [&] { return v->AsBool(); });
        if (auto* v = Field(t, "id")) game->id = Checked("id", i, [&] { return v->AsString(); });
        if (auto* v = Field(t, Game::emoteField))
            game->emote = Checked("emote", i, [&] { return v->AsInt(); });
        if (auto* v = Field(t, Game::emoteDateField))
            game->emoteDate = Checked("emoteDate", i, [&] { return v->AsInt(); });
        if (auto* v = Field(t, Game::playersField))
            game->players = Checked("players", i, [&] { return v->AsTable(); });
        list.games.push_back(std::move(game));
        // A started match names its question and count; a wrong kind shows nothing.
        std::string progress;
        const net::Value* current = Field(t, "current");
        const net::Value* count = Field(t, "questionCount");
        if (current && count && current->IsInt() && count->IsInt())
            progress = "Întrebarea " + std::to_string(current->AsInt() + 1) + " din " +
                       std::to_string(count->AsInt());
        list.progress.push_back(std::move(progress));
        const net::Value* joinable = Field(t, "joinable");
        list.joinable.push_back(joinable && joinable->IsBool() && joinable->AsBool());
        const net::Value* language = Field(t, Game::languageField);
        list.language.push_back(language && language->IsString() ? language->AsString() : "");
        ++i;
    }
    return list;
}

void GameRow::Awake() {
    FindLabels();
}

void GameRow::FindLabels() {
    auto labelOf = [this](const char* name) -> eng::Label* {
        eng::Object* o = object() ? object()->FindChild(name) : nullptr;
        return o ? o->Get<eng::Label>() : nullptr;
    };
    if (!gameTitleLabel) gameTitleLabel = labelOf("gameTitleLabel");
    if (!statusLabel) statusLabel = labelOf("statusLabel");
    if (!progressLabel) progressLabel = labelOf("progressLabel");
}

void GameRow::SetProgress(const std::string& text) {
    FindLabels();
    if (progressLabel) progressLabel->text = text;
}

void GameRow::SetDetails(const Game& game) {
    FindLabels();
    if (gameTitleLabel) gameTitleLabel->text = game.name.value_or("");
    if (statusLabel) statusLabel->text = game.GetStatus(PrefUtils::GetDeviceId(engine()));
}

void GameRow::ShowClickable(bool clickable) {
    clickable_ = clickable;
    if (auto* s = object()->Get<eng::Sprite>())
        s->color =
            clickable ? eng::Color{0.17f, 0.27f, 0.53f, 1} : eng::Color{0.12f, 0.17f, 0.33f, 1};
    if (eng::Object* mark = object()->FindChild("openMark")) mark->SetActive(clickable);
    if (statusLabel)
        statusLabel->color =
            clickable ? eng::Color{0.96f, 0.72f, 0.24f, 1} : eng::Color{0.73f, 0.78f, 0.91f, 1};
}

void CategoryPicker::Start() {
    auto* dropDown = object()->Get<eng::DropDown>();
    if (!dropDown) {
        eng::log::Error("CategoryPicker: {} carries no drop-down", object()->name());
        return;
    }
    dropDown->options = SessionData::Instance(engine()).GetCategoryList();
    dropDown->SetValue("Toate");
    dropDown->Notify();
}

Lobby::Lobby() {
    Bind("RefreshList", [this] { RefreshList(); });
    Bind("CreateGame", [this] { CreateGame(); });
    Bind("OnCategorySelected", [this](eng::Component& sender) { OnCategorySelected(sender); });
    Bind("OnBackButtonClick", [this] { OnBackButtonClick(); });
}

void Lobby::Start() {
    eng::Engine& e = engine();
    e.services().SetDumpSection(g_kRowsSection, [this] { return RowsJson(); });
    // Unset, the field shows its placeholder: the default name, "New Player".
    if (e.prefs().HasKey(Constants::PREF_USER_NICKNAME))
        nicknameField_->SetText(PrefUtils::GetUserNickname(engine()));
    if (DeviceMustReregister(engine())) NoteMustReregister({});
    answeredAt_ = MonotonicSeconds();
    GetWords();
}

bool Lobby::ServerReachable() const {
    return !down_;
}

void Lobby::WatchConnection() {
    // Driven by real time from Update, not by the game's clock, which an interstitial
    // stops while it shows.
    net::CloudClient* cloud = DefaultCloud(engine());
    const double now = MonotonicSeconds();
    if (!cloud || checking_ || now < nextCheckAt_) return;
    checking_ = true;
    cloud->CheckHealth([to = eng::MainThreadTarget(*this)](net::HealthStatus status) {
        to.Post([ok = status.available](Lobby& lobby) { lobby.OnHealthAnswer(ok); });
    });
}

void Lobby::OnHealthAnswer(bool ok) {
    checking_ = false;
    const double at = MonotonicSeconds();
    // The same back-off as a lost stream: 0.5 s, doubling up to 10 s.
    backoff_ = ok ? 0 : (backoff_ == 0 ? 0.5 : std::min(backoff_ * 2, 10.0));
    nextCheckAt_ = at + (ok ? 1.0 : backoff_);
    if (!ok) return;
    answeredAt_ = at;
    if (down_) {
        // Back: the list is fetched again at once.
        down_ = false;
        ShowConnection();
        RefreshList();
    }
}

void Lobby::ShowConnection() {
    if (!alertLabel_) return;
    alertLabel_->text = down_ ? kConnectionLost : "";
    if (eng::Object* banner = alertLabel_->object()->parent()) banner->SetActive(down_);
}

void Lobby::ShowRefusal(const net::CallOutcome& outcome) {
    Overlay::Instance(engine()).ShowMessage(RefusalText(outcome));
}

void Lobby::OnDestroy() {
    if (eng::Engine* e = world() ? world()->engine() : nullptr)
        e->services().RemoveDumpSection(g_kRowsSection);
}

void Lobby::Update() {
    if (engine().input().BackPressed()) OnBackButtonClick();
    KeepNickname();
    WatchConnection();
    if (!down_ && DefaultCloud(engine()) && MonotonicSeconds() - answeredAt_ > 2.0) {
        down_ = true;
        ShowConnection();
    }
}

void Lobby::KeepNickname() {
    if (!nicknameField_) return;
    std::string typed = nicknameField_->Text();
    // Spaces alone are no name.
    if (typed.find_first_not_of(" \t\n") == std::string::npos) typed.clear();
    if (typed.empty()) {
        if (engine().prefs().HasKey(Constants::PREF_USER_NICKNAME) &&
            engine().focused() != nicknameField_.get())
            engine().prefs().DeleteKey(Constants::PREF_USER_NICKNAME);
        return;
    }
    if (typed != PrefUtils::GetUserNickname(engine())) PrefUtils::SetUserNickname(engine(), typed);
}

void Lobby::RefreshList() {
    GetWords();
}

void Lobby::GetWords() {
    std::vector<eng::Object*> rows;
    for (auto& child : scrollView->object()->children()) rows.push_back(child.get());
    for (eng::Object* row : rows) engine().world().Destroy(row);
    Overlay::Instance(engine()).ShowLoading(std::nullopt);
    CloudFunctionCall<std::string>(DefaultCloud(engine()))
        .CallFunction(
            Constants::FUNCTION_GET_GAMES, eng::MainThreadTarget(*this),
            [this](std::string words) { OnSuccessGetGames(words); },
            [this](std::string message) { OnFailedGetGames(message); }, std::nullopt);
}

void Lobby::OnSuccessGetGames(const std::string& words) {
    Overlay::Instance(engine()).HideLoading();
    // The server took this device's token: whatever the notice said is over.
    if (onlineNoticeLabel_) onlineNoticeLabel_->object()->SetActive(false);
    GameListObject list;
    try {
        list = GameListObject::FromJson(words);
    } catch (const net::ValueError& e) {
        eng::log::Error("getGames: cannot read the games list: {}", e.what());
        return;
    }
    PopulateList(list);
}

void Lobby::OnFailedGetGames(const std::string& errorMessage) {
    eng::log::Warn("getGames failed: {}", errorMessage);
    Overlay::Instance(engine()).HideLoading();
    Overlay::Instance(engine()).ShowMessage("Nu am putut lua jocurile :(");
    if (DeviceMustReregister(engine())) NoteMustReregister(errorMessage);
}

void Lobby::NoteMustReregister(const std::string&) {
    if (!onlineNoticeLabel_) return;
    onlineNoticeLabel_->text = kMustReregisterNotice;
    onlineNoticeLabel_->object()->SetActive(true);
}

void Lobby::PopulateList(const GameListObject& value) {
    const int rowsBefore = rowsMade_;
    if (!value.games.empty()) {
        eng::Object* list = scrollView->object();
        eng::Ref<Lobby> self(this);
        const std::string language = engine().localisation().language();
        const std::string me = PrefUtils::GetDeviceId(engine());
        for (std::size_t index = 0; index < value.games.size(); ++index) {
            const GameRef& game = value.games[index];
            const bool mine = game->players.contains(me);
            // Games in another language are not offered (one's own still shows).
            if (!mine && index < value.language.size() && !value.language[index].empty() &&
                value.language[index] != language)
                continue;
            eng::Object* row = engine().scenes().Instantiate(
                *rowPrefab.get(), *list, "GameRow" + std::to_string(rowsMade_++));
            if (!row) continue;
            auto* details = row->Add<GameRow>();
            details->SetDetails(*game);
            if (index < value.progress.size()) details->SetProgress(value.progress[index]);
            auto* button = row->Get<eng::Button>();
            if (!button) button = row->Add<eng::Button>();
            const bool opened = game->IsOpened(PrefUtils::GetDeviceId(engine()));
            const bool joinable = !opened && index < value.joinable.size() &&
                                  value.joinable[index] && !game->ended &&
                                  game->GetCurrentPlayersNumber() < game->maxPlayers;
            if (opened) {
                button->onClick = [self, game] {
                    if (self) self->GameClick(game);
                };
            } else if (joinable) {
                if (details->statusLabel) details->statusLabel->text = kWaitingForPlayer;
                button->onClick = [self, game] {
                    if (self) self->JoinGame(game);
                };
            } else {
                button->onClick = nullptr;
                button->enabled = false;  // not pressable: it must not look it either
            }
            details->ShowClickable(opened || joinable);
        }
        scrollView->reposition = true;
    }
    if (emptyListLabel_) emptyListLabel_->object()->SetActive(rowsMade_ == rowsBefore);
    if (PrefUtils::GetAndroidOnlineScreenInterstitial(engine()))
        Ads::Instance(engine()).ShowInterstitial();
}

void Lobby::JoinGame(GameRef game) {
    Overlay::Instance(engine()).ShowLoading(std::nullopt);
    net::Value::Table payload;
    payload[Game::playerIdField] = PrefUtils::GetDeviceId(engine());
    payload[Game::playerNameField] = PrefUtils::GetUserNickname(engine());
    payload[Game::gameIdField] = game->id.value_or("");
    CloudFunctionCall<std::string>(DefaultCloud(engine()))
        .OnRefused([this](const net::CallOutcome& o) {
            eng::log::Warn("joinGame failed: {}", o.error);
            Overlay::Instance(engine()).HideLoading();
            ShowRefusal(o);
            RefreshList();  // the list was out of date
        })
        .CallFunction(
            Constants::FUNCTION_JOIN_GAME, eng::MainThreadTarget(*this),
            [this](std::string gameId) {
                Overlay::Instance(engine()).HideLoading();
                PrefUtils::SetOnlineGameId(engine(), gameId);
                engine().prefs().Save();
                engine().scenes().Load(Constants::SCENE_ONLINE_GAME);
            },
            nullptr, std::move(payload));
}

void Lobby::GameClick(GameRef game) {
    PrefUtils::SetOnlineGameId(engine(), game->id.value_or(""));
    engine().prefs().Save();
    Overlay::Instance(engine()).LoadScene(Constants::SCENE_ONLINE_GAME);
}

void Lobby::CreateGame() {
    Overlay::Instance(engine()).ShowLoading(std::nullopt);
    net::Value::Table payload;
    payload[Game::playerIdField] = PrefUtils::GetDeviceId(engine());
    payload[Game::playerNameField] = PrefUtils::GetUserNickname(engine());
    payload[Game::categoryNameField] =
        selectedCategory ? net::Value(*selectedCategory) : net::Value(nullptr);
    payload[Game::languageField] = engine().localisation().language();
    payload[Game::questionsField] = QuestionsToJson(
        SessionData::Instance(engine()).CreateQuestionsForCategory(selectedCategory.value_or("")));
    CloudFunctionCall<std::string>(DefaultCloud(engine()))
        .OnRefused([this](const net::CallOutcome& o) { ShowRefusal(o); })
        .CallFunction(
            Constants::FUNCTION_CREATE_GAME, eng::MainThreadTarget(*this),
            [this](std::string gameId) { OnSuccessCreateGame(gameId); },
            [this](std::string message) { OnFailedCreateGame(message); }, std::move(payload));
}

void Lobby::OnSuccessCreateGame(const std::string& gameId) {
    Overlay::Instance(engine()).HideLoading();
    PrefUtils::SetOnlineGameId(engine(), gameId);
    engine().scenes().Load(Constants::SCENE_ONLINE_GAME);
}

void Lobby::OnFailedCreateGame(const std::string& errorMessage) {
    eng::log::Warn("createGame failed: {}", errorMessage);
    Overlay::Instance(engine()).HideLoading();
    if (DeviceMustReregister(engine())) NoteMustReregister({});
}

void Lobby::OnCategorySelected(eng::Component& sender) {
    auto* dropDown = dynamic_cast<eng::DropDown*>(&sender);
    if (!dropDown) return;
    selectedCategory = dropDown->value;
    selectedCategoryLabel->text = *selectedCategory;
}

void Lobby::OnBackButtonClick() {
    engine().scenes().Load(Constants::SCENE_MENU);
}

std::string Lobby::RowsJson() const {
    net::Value::List rows;
    if (scrollView)
        for (auto& child : scrollView->object()->children()) {
            if (child->destroyed()) continue;
            auto* row = child->Get<GameRow>();
            if (!row) continue;
            auto* button = child->Get<eng::Button>();
            rows.push_back(
                net::Value::Table{{"title", row->gameTitleLabel ? row->gameTitleLabel->text : ""},
                                  {"status", row->statusLabel ? row->statusLabel->text : ""},
                                  {"clickable", button && static_cast<bool>(button->onClick)}});
        }
    return net::ToJson(net::Value(std::move(rows)));
}

}  // namespace quizdor
