#pragma once
// Values the screens share: scene names, cloud function names, preference keys and
// the online game's limits.

#include <string>

namespace quizdor {

struct Constants {
    static constexpr const char* SCENE_MENU = "meniu";
    static constexpr const char* SCENE_GAME = "joc";
    static constexpr const char* SCENE_CATEGORIES = "CategoriesScene";
    static constexpr const char* SCENE_ACHIEVEMENTS = "fapte";
    static constexpr const char* SCENE_SEND_WORD = "trimite_cuvant";
    static constexpr const char* SCENE_SETTINGS = "SettingsScene";
    static constexpr const char* SCENE_STATISTICS = "StatisticsScene";
    static constexpr const char* SCENE_FEEDBACK = "FeedbackScene";
    static constexpr const char* SCENE_LOBBY = "LobbyScene";
    static constexpr const char* SCENE_ONLINE_GAME = "OnlineGame";

    static constexpr const char* FUNCTION_GET_GAMES = "getGames";
    static constexpr const char* FUNCTION_CREATE_GAME = "createGame";
    static constexpr const char* FUNCTION_JOIN_GAME = "joinGame";
    static constexpr const char* SEND_ANSWER_FUNCTION = "sendAnswer";

    static constexpr const char* PREF_MUSIC = "PREF_MUSIC";
    static constexpr const char* PREF_SOUND_EFFECTS_VOLUME = "PREF_SOUND_EFFECTS_VOLUME";
    static constexpr const char* PREF_MUSIC_VOLUME = "PREF_MUSIC_VOLUME";
    static constexpr const char* PREF_COUNTER_TIME = "PREF_COUNTER_TIME";
    static constexpr const char* PREF_VIBRATE = "PREF_VIBRATE";
    static constexpr const char* PREF_EXPLANATIONS = "PREF_EXPLANATIONS";
    static constexpr const char* PREF_GDPR_POPUP_SHOWN = "PREF_GDPR_POPUP_SHOWN";
    static constexpr const char* PREF_NEURONS = "PREF_NEURONS";
    static constexpr const char* PREF_TEXT_SIZE = "PREF_TEXT_SIZE";  // percent
    static constexpr const char* PREF_REDUCED_MOTION = "PREF_REDUCED_MOTION";
    static constexpr const char* PREF_HIGH_CONTRAST = "PREF_HIGH_CONTRAST";
    // The consent answer itself (1 accepted, 0 declined); absent: not answered.
    static constexpr const char* PREF_ANALYTICS_CONSENT = "PREF_ANALYTICS_CONSENT";
    static constexpr const char* PREF_USER_NICKNAME = "PREF_USER_NICKNAME";
    static constexpr const char* PREF_ONLINE_GAME_ID = "PREF_ONLINE_GAME_ID";
    static constexpr const char* ANDROID_ONLINE_SCREEN_INTERSTITIAL =
        "androidOnlineScreenInterstitial";

    static constexpr const char* DEFAULT_USER_NAME = "New Player";
    static constexpr const char* LOCALIZE_LOADING_PLEASE_WAIT = "loading_please_wait";

    static constexpr int ROUND_SECONDS = 20;
    static constexpr int MAXIMUM_ONLINE_GAME_QUESTIONS = 20;
};

}  // namespace quizdor
