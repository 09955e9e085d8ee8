#include "core/media_player.h"
#include "core/pref_utils.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "net/quarantine_list.h"
#include "quiz/joc.h"

#include <fmt/format.h>

#include <algorithm>

namespace quizdor {

// On the reveal: "Raportează" opens the report card for the question being revealed,
// "De ce?" shows its explanation (a wrong answer shows it by itself), and every answer
// (a pass included) becomes an analytics event.

bool joc::Quarantined(const Question& q) const {
    const auto* list = engine().Provided<net::QuarantineList>();
    return list && list->Contains(q.id);
}

bool joc::ExplanationAvailable(const QuestionRef& q) const {
    return q && !q->explanation.empty() && PrefUtils::GetExplanationsActive(engine());
}

void joc::ShowRevealTools(bool on) {
    reportButton_->object()->SetActive(on && revealed_ != nullptr);
    deCe_->object()->SetActive(on && ExplanationAvailable(revealed_));
    // The two buttons stand on the countdown's row, which has nothing to say while the
    // question is revealed: the row steps aside for them.
    timeTrack_->object()->SetActive(!on);
    SpriteTimp->object()->SetActive(!on);
    labelTime->object()->SetActive(!on);
    timeOffLabel_->object()->SetActive(!on && !PrefUtils::GetCounterTimeActive(engine()));
}

void joc::ShowExplanation() {
    if (!revealed_) return;
    explanationLabel_->text = revealed_->explanation;
    explanationPanel_->object()->SetActive(true);
    explanationOpen_ = true;
    deCe_->object()->SetActive(false);
}

void joc::OnDeCeClick() {
    MediaPlayer::Instance(engine()).Click();
    if (ExplanationAvailable(revealed_)) ShowExplanation();
}

void joc::CloseExplanation() {
    MediaPlayer::Instance(engine()).Click();
    explanationPanel_->object()->SetActive(false);
    explanationOpen_ = false;
}

void joc::OpenReport() {
    MediaPlayer::Instance(engine()).Click();
    if (revealed_) reportCard_->Open(revealed_->id);
}

void joc::LogAnswer(bool right, bool passed) {
    if (!current_ || PrefUtils::GetAnalyticsConsent(engine()) == PrefUtils::Consent::declined)
        return;
    const double now = clock() ? clock()->now() : shownAt_;
    // "<outcome>;<seconds>;<lifeline>", the form quizdor-server's statistics read:
    // right, wrong or pass; tenths of a second; fifty when 50:50 was used on it.
    const std::string value =
        fmt::format("{};{:.1f};{}",
                    passed  ? "pass"
                    : right ? "right"
                            : "wrong",
                    std::max(0.0, now - shownAt_), fiftyThisQuestion_ ? "fifty" : "none");
    engine().services().LogAnalyticsEvent("answer", current_->id, value);
}

}  // namespace quizdor
