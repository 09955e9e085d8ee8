#include "core/pref_utils.h"

#include "tests/support/game_fixture.h"

#include <functional>
#include <optional>

namespace {

class PrefUtilsTest : public quizdor::test::GameTest {};

TEST_F(PrefUtilsTest, AccessorsReadTheirKeysWithTheirDefaults) {
    StartEngine();
    using quizdor::PrefUtils;
    struct Case {
        const char* key;
        std::optional<int> stored;  // nullopt: absent
        std::function<bool(quizdor::eng::Engine&)> read;
        bool expected;
    };
    const Case cases[] = {
        {"PREF_MUSIC", std::nullopt, PrefUtils::GetMusicActive, true},
        {"PREF_MUSIC", 0, PrefUtils::GetMusicActive, false},
        {"PREF_MUSIC", 2, PrefUtils::GetMusicActive, true},
        {"PREF_SOUND_EFFECTS_VOLUME", std::nullopt, PrefUtils::GetSoundsActive, true},
        {"PREF_SOUND_EFFECTS_VOLUME", 2, PrefUtils::GetSoundsActive, false},
        {"PREF_COUNTER_TIME", std::nullopt, PrefUtils::GetCounterTimeActive, false},
        {"PREF_COUNTER_TIME", 1, PrefUtils::GetCounterTimeActive, true},
        {"PREF_COUNTER_TIME", 2, PrefUtils::GetCounterTimeActive, false},
        {"PREF_VIBRATE", std::nullopt, PrefUtils::GetVibrationsActive, true},
        {"PREF_VIBRATE", 0, PrefUtils::GetVibrationsActive, false},
        {"PREF_GDPR_POPUP_SHOWN", std::nullopt, PrefUtils::GetGdprPopupShown, false},
        {"PREF_GDPR_POPUP_SHOWN", -3, PrefUtils::GetGdprPopupShown, true},
        {"androidOnlineScreenInterstitial", std::nullopt,
         PrefUtils::GetAndroidOnlineScreenInterstitial, true},
        {"androidOnlineScreenInterstitial", 0, PrefUtils::GetAndroidOnlineScreenInterstitial,
         false},
    };
    auto& prefs = engine_->prefs();
    for (const Case& c : cases) {
        if (c.stored)
            prefs.SetInt(c.key, *c.stored);
        else
            prefs.DeleteKey(c.key);
        EXPECT_EQ(c.read(*engine_), c.expected)
            << c.key << " = " << (c.stored ? std::to_string(*c.stored) : "absent");
    }
    EXPECT_FLOAT_EQ(PrefUtils::GetMusicVolume(*engine_), 0.5f);
    EXPECT_EQ(PrefUtils::getNeurons(*engine_), 0);
    EXPECT_EQ(PrefUtils::GetUserNickname(*engine_), "New Player");
    EXPECT_EQ(PrefUtils::GetOnlineGameId(*engine_), "");
    PrefUtils::setNeurons(*engine_, -4);
    PrefUtils::SetVibrate(*engine_, true);
    PrefUtils::SetOnlineGameId(*engine_, "g-1");
    EXPECT_EQ(prefs.GetInt("PREF_NEURONS"), -4);
    EXPECT_EQ(prefs.GetInt("PREF_VIBRATE"), 1);
    EXPECT_EQ(PrefUtils::GetOnlineGameId(*engine_), "g-1");
    // The device id is made once and kept.
    std::string id = PrefUtils::GetDeviceId(*engine_);
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id, PrefUtils::GetDeviceId(*engine_));
}

}  // namespace
