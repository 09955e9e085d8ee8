#pragma once
// Typed accessors over an engine's preference store: each fixes one key, one type and
// one default. None of the setters saves; writers that need the value on disk at once
// call the store's save themselves.

#include <string>

namespace quizdor::eng {
class Engine;
}

namespace quizdor {

struct PrefUtils {
    static bool GetMusicActive(eng::Engine& engine);
    static void SetMusicActive(eng::Engine& engine, int v);
    static bool GetSoundsActive(eng::Engine& engine);
    static void SetSoundActive(eng::Engine& engine, int v);
    static float GetMusicVolume(eng::Engine& engine);
    static bool GetCounterTimeActive(eng::Engine& engine);
    static void SetCounterTime(eng::Engine& engine, int v);
    static bool GetVibrationsActive(eng::Engine& engine);
    static void SetVibrate(eng::Engine& engine, bool value);
    // Explanations after the reveal: on when 1; absent = 1.
    static bool GetExplanationsActive(eng::Engine& engine);
    static void SetExplanations(eng::Engine& engine, int v);
    static bool GetGdprPopupShown(eng::Engine& engine);
    static void SetGdprPopupShown(eng::Engine& engine, int v);
    // Whether analytics may be sent: accepted; declined (also when the popup was
    // answered before the answer itself was kept); or not answered yet.
    enum class Consent { pending, accepted, declined };
    static Consent GetAnalyticsConsent(eng::Engine& engine);
    static void SetAnalyticsConsent(eng::Engine& engine, int v);
    static int getNeurons(eng::Engine& engine);
    static void setNeurons(eng::Engine& engine, int neuroni);
    static std::string GetUserNickname(eng::Engine& engine);
    static void SetUserNickname(eng::Engine& engine, const std::string& nickname);
    static std::string GetOnlineGameId(eng::Engine& engine);
    static void SetOnlineGameId(eng::Engine& engine, const std::string& gameId);
    static bool GetAndroidOnlineScreenInterstitial(eng::Engine& engine);
    static std::string GetDeviceId(eng::Engine& engine);
    // Text size in percent: 100, 125 or 150 (anything else stored reads 100).
    static int GetTextSize(eng::Engine& engine);
    static void SetTextSize(eng::Engine& engine, int percent);
    static bool GetReducedMotion(eng::Engine& engine);
    static void SetReducedMotion(eng::Engine& engine, bool on);
    static bool GetHighContrast(eng::Engine& engine);
    static void SetHighContrast(eng::Engine& engine, bool on);
    // Hands the three settings above to the engine's presentation (at start and after
    // every change, so they take effect at once).
    static void ApplyPresentation(eng::Engine& engine);
};

}  // namespace quizdor
