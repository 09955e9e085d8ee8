#include "core/media_player.h"
#include "quiz/joc.h"

namespace quizdor {

// The streak: counted after each answer, its bar fills or drains, and the lifelines
// come back on a wrong answer.

eng::Sequence joc::Consecutive(int nr) {
    if (nr > 0)
        consecutive += nr;
    else
        consecutive = 0;
    co_await eng::Wait{1};
    eng::Ref<eng::Sprite> fill = consecutiveFill_;
    if (nr > 0) {
        MediaPlayer::Instance(engine()).PlaySound(sound_consecutive);
        labelConsecutive->text = std::to_string(consecutive);
        consecutiveTween_->Toggle();
        consecutiveBurst_->Play();
        if (!fill || fill->fill() != 0) co_return;
        for (int i = 0; i < 135; ++i) {
            if (!fill) co_return;
            fill->SetFill(fill->fill() + 0.0075f);
            co_await eng::Wait{0.001};
        }
    } else {
        if (fiftyUsed) {
            Fifty->enabled = true;
            fiftyTweenScale->PlayForward();
            fiftyUsed = false;
        }
        if (passUsed) {
            Pass->enabled = true;
            passTweenScale->PlayForward();
            passUsed = false;
        }
        labelConsecutive->text = "";
        for (int i = 0; i < 135; ++i) {
            if (!fill) co_return;
            fill->SetFill(fill->fill() - 0.0075f);
            co_await eng::Wait{0.001};
        }
    }
}

void joc::StreakBonuses() {
    struct Bonus {
        int streak, neurons;
        const char* message;
    };
    static const Bonus kBonuses[] = {
        {3, 3, "Trei întrebări consecutive, spectaculos!\n+3 neuroni\nPoți mai mult?"},
        {6, 6, "Impresionant, 6 întrebări consecutive!\n+6 neuroni\nTe descurci foarte bine"},
        {10, 10, "Nimic nu te oprește! 10 întrebări consecutive!\n+10 neuroni\nPe toate le știi!"}};
    for (const Bonus& b : kBonuses) {
        if (consecutive == b.streak) {
            neuroni += b.neurons;
            fapta(b.message);
        }
    }
}

}  // namespace quizdor
