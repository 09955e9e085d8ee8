#include "core/ads.h"
#include "core/media_player.h"
#include "core/pref_utils.h"
#include "core/statistics.h"
#include "engine/services.h"
#include "quiz/joc.h"

#include <algorithm>

namespace quizdor {

// The countdown: its length and bar step from the question's length, one tick a
// second; and the lifelines, fifty-fifty and pass.

int joc::CountdownSeconds(const std::string& text) {
    int units = static_cast<int>(Utf16Length(text));
    return units >= 55 ? units / 5 : 10;
}

float joc::BarStep(const std::string& text) {
    int units = static_cast<int>(Utf16Length(text));
    if (units >= 50) return 1.0f / static_cast<float>(units / 5);
    return 0.1f;
}

void joc::secundar() {
    timp -= 1;
    MediaPlayer::Instance(engine()).PlaySound(sunet_tick);
    labelTime->text = std::to_string(timp);
    SpriteTimp->SetFill(SpriteTimp->fill() - BarStep(intrebare));
    if (timp == 0) {
        answerForced_ = true;
        OnFinalAsnwerClick();
    }
}

void joc::OnFiftyButtonClick() {
    stats::RecordLifeline(engine().prefs(), true);
    raspunse = 0;
    Fifty->enabled = false;
    int wrongEnabled = 0;
    for (char l : std::string("ABCD"))
        if (!NamesLetter(raspunscorect, std::string(1, l)) && AnswerButton(l)->isEnabled)
            ++wrongEnabled;
    // A line naming three or four letters leaves fewer than two wrong answers: disable
    // what there is instead of drawing forever.
    for (int disabled = 0; disabled < std::min(2, wrongEnabled);) {
        int r = eng::RandomRange(1, 5);
        char l = static_cast<char>('A' + r - 1);
        if (!NamesLetter(raspunscorect, std::string(1, l)) && AnswerButton(l)->isEnabled) {
            AnswerButton(l)->isEnabled = false;
            ++disabled;
        }
    }
    fiftyUsed = true;
    fiftyThisQuestion_ = true;
    Ads::Instance(engine()).ShowInterstitial();
}

void joc::OnPassButtonClick() {
    stats::RecordLifeline(engine().prefs(), false);
    Ads::Instance(engine()).ShowInterstitial();
    passUsed = true;
    raspunse = 0;
    LogAnswer(false, true);
    StartSequence(Animation());
    // The skipped question takes no more answers: its buttons look it until the next
    // question is drawn.
    for (char l : std::string("ABCD")) AnswerButton(l)->isEnabled = false;
    Final->isEnabled = false;
    selectat.assign(1, 'F');  // not = "F": g++ 12 warns falsely (-Wrestrict) on it here
}

}  // namespace quizdor
