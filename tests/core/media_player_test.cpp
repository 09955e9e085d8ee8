#include "core/media_player.h"

#include "core/ads.h"
#include "core/house_ads.h"
#include "engine/log.h"
#include "tests/support/game_fixture.h"

namespace {

using quizdor::MediaPlayer;

class MediaPlayerTest : public quizdor::test::GameTest {
  protected:
    float Volume() { return MediaPlayer::Instance(*engine_).musicSource()->volume(); }
    // Steps of 0.1 s until the volume stops changing; returns how many changed it.
    int StepsUntilStill() {
        int changes = 0;
        float last = Volume();
        for (int i = 0; i < 200; ++i) {
            Frames(6);
            if (Volume() != last)
                ++changes;
            else if (changes > 0)
                break;
            last = Volume();
        }
        return changes;
    }
};

TEST_F(MediaPlayerTest, TheFirstPlayerIsKeptAndLaterCopiesDestroyThemselves) {
    StartEngine();
    MediaPlayer* first = &MediaPlayer::Instance(*engine_);
    ASSERT_TRUE(first->object());
    auto sounds = SoundsSince();
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "music"), 1);
    // The round and the menu both bring a copy of the player.
    ASSERT_TRUE(engine_->scenes().LoadNow("joc"));
    ASSERT_TRUE(engine_->scenes().LoadNow("meniu"));
    EXPECT_EQ(&MediaPlayer::Instance(*engine_), first);
    int players = 0;
    engine_->world().ForEach(
        [&](quizdor::eng::Object& o) { players += o.Get<MediaPlayer>() != nullptr; });
    EXPECT_EQ(players, 1);
    sounds = SoundsSince();
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "music"), 0)
        << "the music goes on without a restart";
    EXPECT_TRUE(first->musicSource()->isPlaying());
}

TEST_F(MediaPlayerTest, WithMusicOffNothingPlaysButEffectsStillDo) {
    StartEngine("meniu", [](quizdor::eng::PreferenceStore& p) { p.SetInt("PREF_MUSIC", 0); });
    Frames(1);
    auto sounds = SoundsSince();
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "music"), 0);
    MediaPlayer::Instance(*engine_).Click();
    EXPECT_EQ(SoundsSince(), std::vector<std::string>{"tap"});
}

TEST_F(MediaPlayerTest, FadesStepOneHundredthEveryTenthOfASecond) {
    StartEngine();
    auto& mp = MediaPlayer::Instance(*engine_);
    mp.LowerMusicVolume();
    EXPECT_EQ(StepsUntilStill(), 50);
    EXPECT_LE(Volume(), 0.01f);
    EXPECT_GT(Volume(), -0.001f);
    EXPECT_TRUE(mp.musicSource()->isPlaying()) << "lowering never stops the music";

    mp.IncreaseMusicVolume();
    EXPECT_EQ(StepsUntilStill(), 50);
    EXPECT_FLOAT_EQ(Volume(), 0.5f);

    // Already at the target: ends at once, changes nothing.
    mp.IncreaseMusicVolume();
    Frames(30);
    EXPECT_FLOAT_EQ(Volume(), 0.5f);
}

TEST_F(MediaPlayerTest, AFadeCancelsTheOtherDirection) {
    StartEngine();
    auto& mp = MediaPlayer::Instance(*engine_);
    mp.LowerMusicVolume();
    Frames(60);  // about 10 steps down
    float mid = Volume();
    EXPECT_NEAR(mid, 0.4f, 0.011f);
    mp.IncreaseMusicVolume();
    Frames(30);
    EXPECT_GT(Volume(), mid) << "the lowering was cancelled";
    mp.LowerMusicVolume();
    float top = Volume();
    Frames(30);
    EXPECT_LT(Volume(), top) << "and the reverse";
    // PlayMusic during a fade sets 0.5 and the fade keeps lowering.
    mp.PlayMusic();
    EXPECT_FLOAT_EQ(Volume(), 0.5f);
    Frames(12);
    EXPECT_LT(Volume(), 0.5f);
}

TEST_F(MediaPlayerTest, WithoutAKeptPlayerTheAccessorHandsOutADetachedOne) {
    WriteEmptyScene();
    StartEngine("empty");
    auto& a = MediaPlayer::Instance(*engine_);
    EXPECT_EQ(a.object(), nullptr);
    // A second call hands out the same detached player: the first reference stays valid
    // (under the sanitizer, a replaced one is a use after free here).
    EXPECT_EQ(&MediaPlayer::Instance(*engine_), &a);
    a.Click();  // no outputs: nothing happens, nothing breaks
    a.LowerMusicVolume();
    EXPECT_TRUE(SoundsSince().empty()) << "a detached player has no outputs";
    EXPECT_FALSE(MediaPlayer::HasLiveInstance(*engine_));
}

TEST_F(MediaPlayerTest, InterstitialNotReadyIsLoggedOncePerCall) {
    StartEngine();
    quizdor::SetDefaultAdService(*engine_, nullptr);
    quizdor::eng::log::ClearAll();
    // House ads have not been initialised in this fresh service: not ready.
    quizdor::Ads::Instance(*engine_).ShowInterstitial();
    quizdor::Ads::Instance(*engine_).ShowInterstitial();
    int n = 0;
    for (auto& l : quizdor::eng::log::All())
        n += l == "Interstitial ad not ready at the moment! Please try again later!";
    EXPECT_EQ(n, 2);
}

}  // namespace
