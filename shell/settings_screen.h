#pragma once
// The settings screen: music, sound effects, the answer countdown, vibration, the
// explanations after a reveal, reduced motion, high contrast and the text size. Each
// switch shows the stored setting when the screen starts; the player's press flips the
// toggle, and its handler flips the stored setting.

#include "engine/controller.h"
#include "engine/widgets/dropdown.h"
#include "engine/widgets/toggle.h"

namespace quizdor {

class Settings : public eng::Controller {
  public:
    Settings();
    void Start() override;
    void Update() override;

    void ToggleMusic();
    void ToggleSounds();
    void ToggleCounterTime();
    void ToggleVibrate();
    void ToggleExplanations();
    void ToggleReducedMotion();
    void ToggleHighContrast();
    void OnTextSizeChanged();
    void OnBackPressed();

  private:
    eng::Lookup<eng::Toggle> musicToggle{this, "musicToggle"}, soundsToggle{this, "soundsToggle"},
        counterTimeToggle{this, "counterTimeToggle"}, vibrationsToggle{this, "vibrationsToggle"},
        explanationsToggle_{this, "explanationsToggle"},
        reducedMotionToggle_{this, "reducedMotionToggle"},
        highContrastToggle_{this, "highContrastToggle"};
    eng::Lookup<eng::DropDown> textSizePicker_{this, "textSizePicker"};
};

}  // namespace quizdor
