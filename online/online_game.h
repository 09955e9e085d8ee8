#pragma once
// The match screen "OnlineGame": follows the game whose id is stored as the online
// game id. It runs the cloud start-up check, then listens to the game's live node,
// keeps its own Game record up to date from every snapshot and marks the game started
// once it is full. Snapshots, the check's verdict and call outcomes reach the main
// thread through the engine's main-thread queue, addressed to the screen by its Id.

#include "engine/controller.h"
#include "engine/main_thread.h"
#include "engine/widgets/button.h"
#include "engine/widgets/grid.h"
#include "engine/widgets/label.h"
#include "engine/widgets/sprite.h"
#include "engine/widgets/template.h"
#include "net/cloud_client.h"
#include "online/game.h"
#include "online/match_state.h"
#include "online/server_clock.h"
#include "shell/report_card.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quizdor {

// One player's entry on the match screen.
class PlayerContainer : public eng::Component {
  public:
    eng::Ref<eng::Label> nameLabel;
    eng::Ref<eng::Label> scoreLabel;  // the player's score once the match runs
    std::string playerId;             // whose entry this is
    void Awake() override;
    // Shows the player's name as the game's players table gives it (the id when it
    // names none).
    void SetDetails(const Game& game);
};

// What the live node's listener reports: a value, or a database error.
struct ValueChangedEventArgs {
    std::optional<std::string> databaseError;
    net::Value snapshot;
};

class OnlineGame : public eng::Controller {
  public:
    OnlineGame();
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    void StartGame();
    // Main thread: handles the listener's report from the next frame on, as the
    // listener's own reports are.
    void HandleValueChanged(const void* sender, ValueChangedEventArgs args);
    void GameStarted();
    eng::Sequence Countdown();
    void SendAnswer(std::string answerLetter, std::int32_t emote);
    void OnBackButtonClick();

    const Game& record() const { return game; }
    bool started() const { return gameStarted; }
    bool clockRuns() const { return runCountdown; }
    int secondsLeft() const { return roundSeconds; }
    // Starts the countdown by hand, with the clock running or stopped.
    void StartCountdown(bool clockRunning);
    void SetClockRunning(bool on) { runCountdown = on; }

    // The live match: choosing a letter, confirming it, and going back from the results.
    void Select(char letter);
    void OnFinalAnswerClick();
    void OnResultsBackClick();
    const MatchState& match() const { return match_; }
    // On the reveal: the report card for the closed question, and its explanation
    // ("De ce?"; a wrong answer shows it by itself) until the next question opens.
    void OpenReport();
    void OnDeCeClick();
    void CloseExplanation();
    bool explanationOpen() const;
    const std::string& chosen() const { return chosen_; }
    // Whether this device's answer to the current question went out and stands.
    bool answerSent() const { return match_.running && sentFor_ == match_.current; }
    // The message shown above the match (connection, opponent, refusals), or empty.
    const std::string& alert() const { return alertShown_; }

    // The server's clock as estimated here; its samples come from timed exchanges.
    ServerClock& serverClock() { return serverClock_; }
    // Wall-clock ms the estimate is applied to (tests give a clock of their own).
    void SetLocalClock(std::function<std::int64_t()> localMs) { localMs_ = std::move(localMs); }
    std::int64_t ServerNowMs() const { return serverClock_.ServerNow(localMs_()); }

  private:
    // Any thread: posts a listener's report to the screen `to` names.
    static void Deliver(const eng::MainThreadTarget<OnlineGame>& to, ValueChangedEventArgs args);
    void ProcessSnapshot(const ValueChangedEventArgs& args);
    // Shows the match as the node tells it: a question opening, the reveal, the end.
    void ShowMatch(const net::Value::Table& snapshot);
    void ShowQuestion();
    void ShowProgress();
    void ShowReveal();
    void ShowResults();
    void LockAnswers(bool locked);
    // Each frame: the count shown follows the server's deadline; a question whose
    // time ran out takes no more answers.
    void FollowServerClock();
    eng::Sequence SampleServerClock();
    // Each frame: the message above the match, from what the screen knows.
    void RefreshAlert();
    void ShowTransient(const std::string& text, double seconds = 3);
    void OnAnswerRefused(std::int32_t question, const net::CallOutcome& outcome);
    eng::Sequence BackToLobbyAfterGone();
    net::Value MatchJson() const;
    eng::Sequence ResultsAfterReveal();
    void ShowPlayers(const net::Value::Table& snapshot);
    std::string OnlineJson() const;

    eng::Lookup<eng::Template> playerPrefab{this, "playerPrefab"};
    int roundSeconds;
    int currentQuestion = 0;
    bool runCountdown = false;
    bool gameStarted = false;
    eng::Lookup<eng::Label> countdownUILabel{this, "countdownUILabel"};
    eng::Lookup<eng::Sprite> countdownDisc_{this, "CountdownDisc"};
    Game game;

    eng::Lookup<eng::Grid> playersGrid_{this, "playersGrid"};
    eng::Lookup<eng::Label> gameNameLabel_{this, "gameNameLabel"};
    eng::Lookup<eng::Label> matchStatusLabel_{this, "matchStatusLabel"};
    net::ListenerHandle listener_;
    bool awaitingFirstValue_ = false;
    bool countdownStarted_ = false;

    // The match screen's parts in the round's look.
    eng::Lookup<eng::Label> labelEnunt{this, "labelEnunt"};
    eng::Lookup<eng::Button> answerA{this, "A"}, answerB{this, "B"}, answerC{this, "C"},
        answerD{this, "D"}, finalAnswer_{this, "SpriteRaspunsFinal"};
    eng::Lookup<eng::Sprite> highlightA_{this, "A2"}, highlightB_{this, "B2"},
        highlightC_{this, "C2"}, highlightD_{this, "D2"};
    eng::Lookup<eng::Label> labelA{this, "labelA"}, labelB{this, "labelB"}, labelC{this, "labelC"},
        labelD{this, "labelD"};
    eng::Lookup<eng::Label> marksA_{this, "MarksA"}, marksB_{this, "MarksB"},
        marksC_{this, "MarksC"}, marksD_{this, "MarksD"};
    eng::Lookup<eng::Sprite> matchBoard_{this, "MatchBoard"}, resultsPanel_{this, "ResultsPanel"};
    eng::Lookup<eng::Label> labelWinner_{this, "labelWinner"}, labelScores_{this, "labelScores"};

    MatchState match_;
    std::int32_t shownQuestion_ = -1;  // the question on the board
    bool revealShown_ = false;         // for shownQuestion_
    bool resultsShown_ = false;
    std::int32_t sentFor_ = -1;  // the question this device last answered
    std::string chosen_;         // the letter picked, not yet confirmed
    ServerClock serverClock_;
    std::function<std::int64_t()> localMs_;
    // When each question reached the screen and when the count changed, in wall ms,
    // for the automation dump (and the log, with QUIZDOR_LOG_MATCH_TIMES set): what the
    // match benchmark and the two-window measurement read.
    struct Drawn {
        std::int32_t question;
        std::int64_t openedAt, drawnAt;
    };
    struct Turn {
        std::int32_t question;
        int shown;
        std::int64_t wallMs, deadline;
    };
    std::vector<Drawn> drawn_;
    std::vector<Turn> turns_;
    bool logTimes_ = false;
    int shownSeconds_ = -1;  // what the countdown label shows, -1 for nothing
    eng::Lookup<eng::Label> alertLabel_{this, "alertLabel"};
    eng::Lookup<eng::Sprite> alertBanner_{this, "alertBanner"};
    std::string alertShown_;
    std::string transient_;
    double transientUntil_ = 0;
    // Monotonic seconds of the last frame the node's stream was open (or listening
    // began): network outages are timed in real time, whatever the game's clock does.
    double streamSeenAt_ = 0;
    bool listening_ = false;
    bool gameGone_ = false;
    // The opponent's absence as last shown, so that their return is told once.
    bool opponentAwayShown_ = false;

    // online_feedback.cpp: the reveal's explanation and report button.
    void ShowRevealTools(bool answeredWrong);
    void HideRevealTools();
    eng::Lookup<eng::Button> reportButton_{this, "reportButton"}, whyButton_{this, "DeCe"};
    eng::Lookup<eng::Sprite> explanationPanel_{this, "ExplanationPanel"};
    eng::Lookup<eng::Label> explanationLabel_{this, "explanationLabel"};
    eng::Lookup<ReportCard> reportCard_{this, "ReportPanel"};
    std::string revealedId_;           // the closed question on the board, empty otherwise
    std::string revealedExplanation_;  // its explanation, when the bank has one
};

}  // namespace quizdor
