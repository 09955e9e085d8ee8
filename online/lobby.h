#pragma once
// The lobby "LobbyScene": lists the online games the back end reports, lets the
// player pick a category and create a game, and opens the match screen for a created
// game or for a listed game this device sits in. Back-end outcomes arrive through the
// engine's main-thread queue, addressed to the lobby by its Id.

#include "engine/controller.h"
#include "engine/widgets/grid.h"
#include "engine/widgets/input_field.h"
#include "engine/widgets/label.h"
#include "engine/widgets/template.h"
#include "net/cloud_client.h"
#include "online/game.h"

#include <optional>
#include <string>
#include <vector>

namespace quizdor {

// The decoded "getGames" result.
struct GameListObject {
    std::vector<GameRef> games;
    // Beside each game: how far its match has come ("Întrebarea 7 din 20"), empty
    // for a game whose match has not started.
    std::vector<std::string> progress;
    // Beside each game: whether the server lets this device join it (waiting for a
    // second player, not left by everyone, this device not in it), and its language.
    std::vector<bool> joinable;
    std::vector<std::string> language;
    // The JSON text's object: its "games" array, each element a game, in order. Text
    // that is not a JSON object, wrong kinds or over 1 MB throw net::ValueError and
    // give nothing.
    static GameListObject FromJson(const std::string& text);
};

// The component of one row of the games list.
class GameRow : public eng::Component {
  public:
    eng::Ref<eng::Label> gameTitleLabel, statusLabel;
    eng::Ref<eng::Label> progressLabel;  // beside the status
    void Awake() override;
    void SetDetails(const Game& game);
    void SetProgress(const std::string& text);
    // Rows this device may open look like buttons; the others look like plain text.
    void ShowClickable(bool clickable);
    bool clickable() const { return clickable_; }

  private:
    void FindLabels();
    bool clickable_ = false;
};

// Fills the category drop-down when the screen starts.
class CategoryPicker : public eng::Controller {
  public:
    void Start() override;
};

class Lobby : public eng::Controller {
  public:
    Lobby();
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    void RefreshList();
    void CreateGame();
    void OnCategorySelected(eng::Component& sender);
    void OnBackButtonClick();
    void GameClick(GameRef game);
    void GetWords();
    void OnSuccessGetGames(const std::string& words);
    void OnFailedGetGames(const std::string& errorMessage);
    void PopulateList(const GameListObject& value);
    void OnSuccessCreateGame(const std::string& gameId);
    void OnFailedCreateGame(const std::string& errorMessage);
    // Joins a listed game that waits for a second player, through "joinGame".
    void JoinGame(GameRef game);
    // Whether the server answered lately; false once it has been silent over 2 s.
    bool ServerReachable() const;

    const std::optional<std::string>& SelectedCategory() const { return selectedCategory; }

  private:
    // The games list for the automation dump: one entry a row, in list order.
    std::string RowsJson() const;
    void KeepNickname();
    void NoteMustReregister(const std::string& errorMessage);
    // Asks the server now and then whether it answers, more slowly while it does not,
    // and shows the lost connection while it has been silent for over 2 s.
    void WatchConnection();
    void OnHealthAnswer(bool ok);
    void ShowConnection();
    void ShowRefusal(const net::CallOutcome& outcome);

    eng::Lookup<eng::Template> rowPrefab{this, "rowPrefab"};
    eng::Lookup<eng::Grid> scrollView{this, "scrollView"};
    std::optional<std::string> selectedCategory;
    eng::Lookup<eng::Label> selectedCategoryLabel{this, "selectedCategoryLabel"};
    eng::Lookup<eng::InputField> nicknameField_{this, "NicknameField"};
    eng::Lookup<eng::Label> onlineNoticeLabel_{this, "onlineNoticeLabel"};
    eng::Lookup<eng::Label> emptyListLabel_{this, "emptyListLabel"};
    eng::Lookup<eng::Label> alertLabel_{this, "alertLabel"};
    int rowsMade_ = 0;
    double answeredAt_ = 0;  // monotonic seconds of the last health answer (or the start)
    bool down_ = false;
    bool checking_ = false;
    double nextCheckAt_ = 0;
    double backoff_ = 0;
};

// The notice shown when the server knows this device under another token.
inline constexpr const char* kMustReregisterNotice =
    "Acest dispozitiv trebuie înregistrat din nou pe server. Cere administratorului să-l "
    "elibereze, apoi încearcă iar.";

}  // namespace quizdor
