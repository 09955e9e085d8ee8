#include "shell/settings_screen.h"

#include "core/constants.h"
#include "core/media_player.h"
#include "core/pref_utils.h"
#include "engine/engine.h"

namespace quizdor {
Settings::Settings() {
    Bind("ToggleMusic", [this] { ToggleMusic(); });
    Bind("ToggleSounds", [this] { ToggleSounds(); });
    Bind("ToggleCounterTime", [this] { ToggleCounterTime(); });
    Bind("ToggleVibrate", [this] { ToggleVibrate(); });
    Bind("ToggleExplanations", [this] { ToggleExplanations(); });
    Bind("OnBackPressed", [this] { OnBackPressed(); });
    Bind("ToggleReducedMotion", [this] { ToggleReducedMotion(); });
    Bind("ToggleHighContrast", [this] { ToggleHighContrast(); });
    Bind("OnTextSizeChanged", [this] { OnTextSizeChanged(); });
}

void Settings::Start() {
    // Shown without running the handlers, in this order.
    musicToggle->SetIsOnWithoutNotify(PrefUtils::GetMusicActive(engine()));
    counterTimeToggle->SetIsOnWithoutNotify(PrefUtils::GetCounterTimeActive(engine()));
    soundsToggle->SetIsOnWithoutNotify(PrefUtils::GetSoundsActive(engine()));
    vibrationsToggle->SetIsOnWithoutNotify(PrefUtils::GetVibrationsActive(engine()));
    explanationsToggle_->SetIsOnWithoutNotify(PrefUtils::GetExplanationsActive(engine()));
    reducedMotionToggle_->SetIsOnWithoutNotify(PrefUtils::GetReducedMotion(engine()));
    highContrastToggle_->SetIsOnWithoutNotify(PrefUtils::GetHighContrast(engine()));
    textSizePicker_->SetValue(std::to_string(PrefUtils::GetTextSize(engine())) + " %");
}

void Settings::ToggleReducedMotion() {
    PrefUtils::SetReducedMotion(engine(), !PrefUtils::GetReducedMotion(engine()));
    PrefUtils::ApplyPresentation(engine());
    MediaPlayer::Instance(engine()).Click();
}

void Settings::ToggleHighContrast() {
    PrefUtils::SetHighContrast(engine(), !PrefUtils::GetHighContrast(engine()));
    PrefUtils::ApplyPresentation(engine());
    MediaPlayer::Instance(engine()).Click();
}

void Settings::OnTextSizeChanged() {
    // The options read "100 %", "125 %" and "150 %".
    const std::string& v = textSizePicker_->value;
    int percent = 100;
    for (int p : {100, 125, 150})
        if (v == std::to_string(p) + " %") percent = p;
    PrefUtils::SetTextSize(engine(), percent);
    PrefUtils::ApplyPresentation(engine());
    MediaPlayer::Instance(engine()).Click();
}

void Settings::Update() {
    if (engine().input().BackPressed()) OnBackPressed();
}

void Settings::ToggleMusic() {
    if (PrefUtils::GetMusicActive(engine())) {
        PrefUtils::SetMusicActive(engine(), 0);
        MediaPlayer::Instance(engine()).StopMusic();
    } else {
        PrefUtils::SetMusicActive(engine(), 1);
        MediaPlayer::Instance(engine()).PlayMusic();
    }
    MediaPlayer::Instance(engine()).Click();
}

void Settings::ToggleSounds() {
    PrefUtils::SetSoundActive(engine(), PrefUtils::GetSoundsActive(engine()) ? 0 : 1);
    MediaPlayer::Instance(engine()).Click();
}

void Settings::ToggleCounterTime() {
    PrefUtils::SetCounterTime(engine(), PrefUtils::GetCounterTimeActive(engine()) ? 0 : 1);
    MediaPlayer::Instance(engine()).Click();
}

void Settings::ToggleVibrate() {
    MediaPlayer::Instance(engine()).Click();
    PrefUtils::SetVibrate(engine(), !PrefUtils::GetVibrationsActive(engine()));
}

void Settings::ToggleExplanations() {
    PrefUtils::SetExplanations(engine(), PrefUtils::GetExplanationsActive(engine()) ? 0 : 1);
    MediaPlayer::Instance(engine()).Click();
}

void Settings::OnBackPressed() {
    MediaPlayer::Instance(engine()).Click();
    engine().scenes().Load(Constants::SCENE_MENU);
}

}  // namespace quizdor
