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
    musicToggle->SetIsOnWithoutNotify(PrefUtils::GetMusicActive());
    counterTimeToggle->SetIsOnWithoutNotify(PrefUtils::GetCounterTimeActive());
    soundsToggle->SetIsOnWithoutNotify(PrefUtils::GetSoundsActive());
    vibrationsToggle->SetIsOnWithoutNotify(PrefUtils::GetVibrationsActive());
    explanationsToggle->SetIsOnWithoutNotify(PrefUtils::GetExplanationsActive());
    reducedMotionToggle->SetIsOnWithoutNotify(PrefUtils::GetReducedMotion());
    highContrastToggle->SetIsOnWithoutNotify(PrefUtils::GetHighContrast());
    textSizePicker->SetValue(std::to_string(PrefUtils::GetTextSize()) + " %");
}

void Settings::ToggleReducedMotion() {
    PrefUtils::SetReducedMotion(!PrefUtils::GetReducedMotion());
    PrefUtils::ApplyPresentation();
    MediaPlayer::Instance(engine()).Click();
}

void Settings::ToggleHighContrast() {
    PrefUtils::SetHighContrast(!PrefUtils::GetHighContrast());
    PrefUtils::ApplyPresentation();
    MediaPlayer::Instance(engine()).Click();
}

void Settings::OnTextSizeChanged() {
    // The options read "100 %", "125 %" and "150 %".
    const std::string& v = textSizePicker->value;
    int percent = 100;
    for (int p : {100, 125, 150})
        if (v == std::to_string(p) + " %") percent = p;
    PrefUtils::SetTextSize(percent);
    PrefUtils::ApplyPresentation();
    MediaPlayer::Instance(engine()).Click();
}

void Settings::Update() {
    if (engine().input().BackPressed()) OnBackPressed();
}

void Settings::ToggleMusic() {
    if (PrefUtils::GetMusicActive()) {
        PrefUtils::SetMusicActive(0);
        MediaPlayer::Instance(engine()).StopMusic();
    } else {
        PrefUtils::SetMusicActive(1);
        MediaPlayer::Instance(engine()).PlayMusic();
    }
    MediaPlayer::Instance(engine()).Click();
}

void Settings::ToggleSounds() {
    PrefUtils::SetSoundActive(PrefUtils::GetSoundsActive() ? 0 : 1);
    MediaPlayer::Instance(engine()).Click();
}

void Settings::ToggleCounterTime() {
    PrefUtils::SetCounterTime(PrefUtils::GetCounterTimeActive() ? 0 : 1);
    MediaPlayer::Instance(engine()).Click();
}

void Settings::ToggleVibrate() {
    MediaPlayer::Instance(engine()).Click();
    PrefUtils::SetVibrate(!PrefUtils::GetVibrationsActive());
}

void Settings::ToggleExplanations() {
    PrefUtils::SetExplanations(PrefUtils::GetExplanationsActive() ? 0 : 1);
    MediaPlayer::Instance(engine()).Click();
}

void Settings::OnBackPressed() {
    MediaPlayer::Instance(engine()).Click();
    engine().scenes().Load(Constants::SCENE_MENU);
}

}  // namespace quizdor
