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
    if (reportButton_) reportButton_->object()->SetActive(!revealedId_.empty());
    if (whyButton_) whyButton_->object()->SetActive(explain && !answeredWrong);
    if (explain && answeredWrong) OnDeCeClick();
}

void OnlineGame::HideRevealTools() {
    revealedId_.clear();
    revealedExplanation_.clear();
    if (reportButton_) reportButton_->object()->SetActive(false);
    if (whyButton_) whyButton_->object()->SetActive(false);
    if (explanationPanel_) explanationPanel_->object()->SetActive(false);
}

void OnlineGame::OnDeCeClick() {
    if (revealedExplanation_.empty() || !explanationPanel_ || !explanationLabel_) return;
    explanationLabel_->text = revealedExplanation_;
    explanationPanel_->object()->SetActive(true);
    if (whyButton_) whyButton_->object()->SetActive(false);
}

void OnlineGame::CloseExplanation() {
    if (explanationPanel_) explanationPanel_->object()->SetActive(false);
}

bool OnlineGame::explanationOpen() const {
    return explanationPanel_ && explanationPanel_->object()->activeSelf();
}

void OnlineGame::OpenReport() {
    if (!revealedId_.empty() && reportCard_) reportCard_->Open(revealedId_);
}

}  // namespace quizdor
