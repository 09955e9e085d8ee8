#include "core/pref_utils.h"

#include "core/constants.h"
#include "engine/engine.h"

namespace quizdor {
bool PrefUtils::GetMusicActive(eng::Engine& engine) {
    return engine.prefs().GetInt(Constants::PREF_MUSIC, 1) > 0;
}
void PrefUtils::SetMusicActive(eng::Engine& engine, int v) {
    engine.prefs().SetInt(Constants::PREF_MUSIC, v);
}
bool PrefUtils::GetSoundsActive(eng::Engine& engine) {
    return engine.prefs().GetInt(Constants::PREF_SOUND_EFFECTS_VOLUME, 1) == 1;
}
void PrefUtils::SetSoundActive(eng::Engine& engine, int v) {
    engine.prefs().SetInt(Constants::PREF_SOUND_EFFECTS_VOLUME, v);
}
float PrefUtils::GetMusicVolume(eng::Engine& engine) {
    return engine.prefs().GetFloat(Constants::PREF_MUSIC_VOLUME, 0.5f);
}
bool PrefUtils::GetCounterTimeActive(eng::Engine& engine) {
    return engine.prefs().GetInt(Constants::PREF_COUNTER_TIME, 0) == 1;
}
void PrefUtils::SetCounterTime(eng::Engine& engine, int v) {
    engine.prefs().SetInt(Constants::PREF_COUNTER_TIME, v);
}
bool PrefUtils::GetVibrationsActive(eng::Engine& engine) {
    return engine.prefs().GetInt(Constants::PREF_VIBRATE, 1) == 1;
}
void PrefUtils::SetVibrate(eng::Engine& engine, bool value) {
    engine.prefs().SetInt(Constants::PREF_VIBRATE, value ? 1 : 0);
}
bool PrefUtils::GetExplanationsActive(eng::Engine& engine) {
    return engine.prefs().GetInt(Constants::PREF_EXPLANATIONS, 1) == 1;
}
void PrefUtils::SetExplanations(eng::Engine& engine, int v) {
    engine.prefs().SetInt(Constants::PREF_EXPLANATIONS, v);
}
bool PrefUtils::GetGdprPopupShown(eng::Engine& engine) {
    return engine.prefs().GetInt(Constants::PREF_GDPR_POPUP_SHOWN, 0) != 0;
}
void PrefUtils::SetGdprPopupShown(eng::Engine& engine, int v) {
    engine.prefs().SetInt(Constants::PREF_GDPR_POPUP_SHOWN, v);
}
PrefUtils::Consent PrefUtils::GetAnalyticsConsent(eng::Engine& engine) {
    if (engine.prefs().HasKey(Constants::PREF_ANALYTICS_CONSENT))
        return engine.prefs().GetInt(Constants::PREF_ANALYTICS_CONSENT, 0) == 1 ? Consent::accepted
                                                                                : Consent::declined;
    return GetGdprPopupShown(engine) ? Consent::declined : Consent::pending;
}
void PrefUtils::SetAnalyticsConsent(eng::Engine& engine, int v) {
    engine.prefs().SetInt(Constants::PREF_ANALYTICS_CONSENT, v);
}
int PrefUtils::getNeurons(eng::Engine& engine) {
    return engine.prefs().GetInt(Constants::PREF_NEURONS, 0);
}
void PrefUtils::setNeurons(eng::Engine& engine, int neuroni) {
    engine.prefs().SetInt(Constants::PREF_NEURONS, neuroni);
}
std::string PrefUtils::GetUserNickname(eng::Engine& engine) {
    return engine.prefs().GetString(Constants::PREF_USER_NICKNAME, Constants::DEFAULT_USER_NAME);
}
void PrefUtils::SetUserNickname(eng::Engine& engine, const std::string& nickname) {
    engine.prefs().SetString(Constants::PREF_USER_NICKNAME, nickname);
}
std::string PrefUtils::GetOnlineGameId(eng::Engine& engine) {
    return engine.prefs().GetString(Constants::PREF_ONLINE_GAME_ID, "");
}
void PrefUtils::SetOnlineGameId(eng::Engine& engine, const std::string& gameId) {
    engine.prefs().SetString(Constants::PREF_ONLINE_GAME_ID, gameId);
}
bool PrefUtils::GetAndroidOnlineScreenInterstitial(eng::Engine& engine) {
    return engine.prefs().GetInt(Constants::ANDROID_ONLINE_SCREEN_INTERSTITIAL, 1) == 1;
}
std::string PrefUtils::GetDeviceId(eng::Engine& engine) {
    return engine.services().DeviceId();
}

int PrefUtils::GetTextSize(eng::Engine& engine) {
    int v = engine.prefs().GetInt(Constants::PREF_TEXT_SIZE, 100);
    return v == 125 || v == 150 ? v : 100;
}
void PrefUtils::SetTextSize(eng::Engine& engine, int percent) {
    engine.prefs().SetInt(Constants::PREF_TEXT_SIZE, percent);
}
bool PrefUtils::GetReducedMotion(eng::Engine& engine) {
    return engine.prefs().GetInt(Constants::PREF_REDUCED_MOTION, 0) == 1;
}
void PrefUtils::SetReducedMotion(eng::Engine& engine, bool on) {
    engine.prefs().SetInt(Constants::PREF_REDUCED_MOTION, on ? 1 : 0);
}
bool PrefUtils::GetHighContrast(eng::Engine& engine) {
    return engine.prefs().GetInt(Constants::PREF_HIGH_CONTRAST, 0) == 1;
}
void PrefUtils::SetHighContrast(eng::Engine& engine, bool on) {
    engine.prefs().SetInt(Constants::PREF_HIGH_CONTRAST, on ? 1 : 0);
}
void PrefUtils::ApplyPresentation(eng::Engine& engine) {
    eng::Presentation& p = engine.presentation();
    p.textScale = static_cast<float>(GetTextSize(engine)) / 100.f;
    p.reducedMotion = GetReducedMotion(engine);
    p.highContrast = GetHighContrast(engine);
}

}  // namespace quizdor
