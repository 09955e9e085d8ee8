#include "core/media_player.h"
#include "core/pref_utils.h"
#include "core/session_data.h"
#include "online/online_game.h"

namespace quizdor {

// On the match's reveal: "Raportează" for the question that has just closed and its
// explanation, shown by itself after a wrong answer (or no answer) and by "De ce?" after a
// right one. The server does not wait for one player, so the explanation goes when the
// next question opens; the report card stops this screen's game time, not the match.

void OnlineGame::ShowRevealTools(bool answeredWrong) {
    revealedId_ = match_.question ? match_.question->id : std::string();
    revealedExplanation_.clear();
    if (!revealedId_.empty())
        if (QuestionRef q = SessionData::Instance(engine()).FindById(revealedId_))
            revealedExplanation_ = q->explanation;
    const bool explain =
        !revealedExplanation_.empty() && PrefUtils::GetExplanationsActive(engine());
    if (reportButton) reportButton->object()->SetActive(!revealedId_.empty());
    if (whyButton) whyButton->object()->SetActive(explain && !answeredWrong);
    if (explain && answeredWrong) OnDeCeClick();
}

void OnlineGame::HideRevealTools() {
    revealedId_.clear();
    revealedExplanation_.clear();
    if (reportButton) reportButton->object()->SetActive(false);
    if (whyButton) whyButton->object()->SetActive(false);
    if (explanationPanel) explanationPanel->object()->SetActive(false);
}

void OnlineGame::OnDeCeClick() {
    if (revealedExplanation_.empty() || !explanationPanel || !explanationLabel) return;
    explanationLabel->text = revealedExplanation_;
    explanationPanel->object()->SetActive(true);
    if (whyButton) whyButton->object()->SetActive(false);
}

void OnlineGame::CloseExplanation() {
    if (explanationPanel) explanationPanel->object()->SetActive(false);
}

bool OnlineGame::explanationOpen() const {
    return explanationPanel && explanationPanel->object()->activeSelf();
}

void OnlineGame::OpenReport() {
    if (!revealedId_.empty() && reportCard) reportCard->Open(revealedId_);
}

}  // namespace quizdor
