// The single-player screens: settings, feedback, category selection, achievements.
#include "core/constants.h"
#include "core/media_player.h"
#include "core/pref_utils.h"
#include "engine/widgets/sprite.h"
#include "engine/widgets/toggle.h"
#include "quiz/fapte.h"
#include "quiz/joc.h"
#include "shell/feedback.h"
#include "tests/support/game_fixture.h"

#include <algorithm>

namespace {

using quizdor::PrefUtils;
using quizdor::test::Bank;
using quizdor::test::Q;
namespace eng = quizdor::eng;

class ScreensTest : public quizdor::test::GameTest {
  protected:
    void SetUp() override {
        GameTest::SetUp();
        WriteFullBank(10);
    }
    void Open(const char* scene) {
        StartEngine(scene, [](eng::PreferenceStore& p) {
            p.SetInt(quizdor::Constants::PREF_GDPR_POPUP_SHOWN, 1);
        });
        SoundsSince();
    }
    bool On(const char* toggle) { return Get<eng::Toggle>(toggle)->isOn(); }
    int Clicks() {
        auto s = SoundsSince();
        return static_cast<int>(std::count(s.begin(), s.end(), "tap"));
    }
};

TEST_F(ScreensTest, SettingsShowTheStoredStateWithoutRunningHandlers) {
    Open("SettingsScene");
    // A fresh install: music on, sound effects on, countdown off, vibration on.
    EXPECT_TRUE(On("musicToggle"));
    EXPECT_TRUE(On("soundsToggle"));
    EXPECT_FALSE(On("counterTimeToggle"));
    EXPECT_TRUE(On("vibrationsToggle"));
    EXPECT_TRUE(On("explanationsToggle"));
    EXPECT_EQ(Text("explanationsToggle_state"), "Pornit");
    EXPECT_EQ(Clicks(), 0) << "showing the state ran a handler";
    EXPECT_FALSE(engine_->prefs().HasKey(quizdor::Constants::PREF_VIBRATE));
    EXPECT_EQ(Text("counterTimeToggle_state"), "Oprit");
}

TEST_F(ScreensTest, EachSwitchFlipsItsSettingAndItsLook) {
    struct Case {
        const char* toggle;
        std::function<bool()> stored;
    } cases[] = {
        {"musicToggle", [this] { return PrefUtils::GetMusicActive(*engine_); }},
        {"soundsToggle", [this] { return PrefUtils::GetSoundsActive(*engine_); }},
        {"counterTimeToggle", [this] { return PrefUtils::GetCounterTimeActive(*engine_); }},
        {"vibrationsToggle", [this] { return PrefUtils::GetVibrationsActive(*engine_); }},
        {"explanationsToggle", [this] { return PrefUtils::GetExplanationsActive(*engine_); }},
    };
    Open("SettingsScene");
    for (auto& c : cases) {
        bool before = c.stored();
        Tap(c.toggle);
        EXPECT_EQ(c.stored(), !before) << c.toggle;
        EXPECT_EQ(On(c.toggle), !before) << c.toggle;
        Tap(c.toggle);
        EXPECT_EQ(c.stored(), before) << c.toggle;
        EXPECT_EQ(On(c.toggle), before) << c.toggle;
    }
}

TEST_F(ScreensTest, MusicSwitchStopsAndRestartsTheMusicAtOnce) {
    Open("SettingsScene");
    auto* music = quizdor::MediaPlayer::Instance(*engine_).musicSource();
    ASSERT_TRUE(music->isPlaying());
    Tap("musicToggle");
    EXPECT_FALSE(music->isPlaying());
    music->SetVolume(0.1f);
    Tap("musicToggle");
    EXPECT_TRUE(music->isPlaying());
    EXPECT_FLOAT_EQ(music->volume(), 0.5f);
}

TEST_F(ScreensTest, SoundEffectsSwitchSilencesEveryEffectButNotMusic) {
    Open("SettingsScene");
    Tap("soundsToggle");  // off: the click of this very press is silenced
    EXPECT_EQ(Clicks(), 0);
    Tap("counterTimeToggle");
    EXPECT_EQ(Clicks(), 0);
    EXPECT_TRUE(quizdor::MediaPlayer::Instance(*engine_).musicSource()->isPlaying());
    Tap("soundsToggle");  // on again: this press is heard
    EXPECT_EQ(Clicks(), 1);
}

TEST_F(ScreensTest, SilencedEffectsStaySilentInTheRound) {
    Open("joc");
    PrefUtils::SetSoundActive(*engine_, 0);
    Tap("A");
    Tap("SpriteRaspunsFinal");
    Seconds(1);
    auto sounds = SoundsSince();
    EXPECT_TRUE(sounds.empty()) << sounds.front();
}

TEST_F(ScreensTest, AWrongAnswerVibratesOnlyWithTheSwitchOn) {
    for (bool on : {true, false}) {
        Open("joc");
        PrefUtils::SetVibrate(*engine_, on);
        engine_->services().TakeVibrations();
        Tap("A");  // every test question is right at B
        Tap("SpriteRaspunsFinal");
        EXPECT_EQ(engine_->services().TakeVibrations(), on ? 1 : 0) << on;
        engine_.reset();
    }
}

TEST_F(ScreensTest, BackKeyReturnsToTheMenuFromEveryScreen) {
    for (const char* scene : {"SettingsScene", "FeedbackScene", "CategoriesScene", "fapte"}) {
        Open(scene);
        Back();
        Frames(1);
        EXPECT_EQ(engine_->scenes().current(), "meniu") << scene;
        EXPECT_EQ(Clicks(), 1) << scene;
        engine_.reset();
    }
}

TEST_F(ScreensTest, MailLinkPercentEncodesTheWholeSuggestion) {
    struct Case {
        std::string text, body;
    } cases[] = {
        {"a & b", "a%20%26%20b"},
        {"#1 100%", "%231%20100%25"},
        {"rând 1\nrând 2", "r%C3%A2nd%201%0Ar%C3%A2nd%202"},
        {"ș ț ă î â", "%C8%99%20%C8%9B%20%C4%83%20%C3%AE%20%C3%A2"},
        {"x?y=z", "x%3Fy%3Dz"},
        {"", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(quizdor::feedback::MailLink("f@q.ro", c.text),
                  "mailto:f@q.ro?subject=FeedbackQuizdor?&body=" + c.body)
            << c.text;
}

TEST_F(ScreensTest, SendFeedbackOpensTheTypedSuggestionEveryTime) {
    Open("FeedbackScene");
    Tap("SendFeedback");
    auto urls = engine_->services().TakeOpenedUrls();
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_TRUE(urls[0].ends_with("&body=")) << "the placeholder went out: " << urls[0];
    Tap("SuggestionBox");
    eng::InputFrame typed;
    typed.text = "Mai multe întrebări & #sport";
    engine_->Frame(typed);
    Tap("SendFeedback");
    Tap("SendFeedback");
    urls = engine_->services().TakeOpenedUrls();
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0], urls[1]);
    EXPECT_TRUE(urls[0].ends_with("&body=Mai%20multe%20%C3%AEntreb%C4%83ri%20%26%20%23sport"))
        << urls[0];
}

TEST_F(ScreensTest, PickedCategoriesAreStoredAndPlayedByTheRound) {
    Open("CategoriesScene");
    for (const char* c : {"8", "3", "11", "5", "5"}) Tap(c);  // 5 twice: picked, then not
    EXPECT_TRUE(On("8"));
    EXPECT_FALSE(On("5"));
    Tap("gata");
    Frames(1);
    auto& p = engine_->prefs();
    EXPECT_EQ(p.GetInt("NR", 0), 3);
    EXPECT_EQ(p.GetInt("CATEG0", -1), 8);
    EXPECT_EQ(p.GetInt("CATEG1", -1), 3);
    EXPECT_EQ(p.GetInt("CATEG2", -1), 11);
    ASSERT_EQ(engine_->scenes().current(), "joc");
    auto* round = Get<quizdor::joc>("Round");
    EXPECT_EQ(round->categorii_alese, (std::vector<int>{8, 3, 11}));
}

TEST_F(ScreensTest, ConfirmingNothingWritesNothing) {
    Open("CategoriesScene");
    Tap("4");
    Tap("4");
    Tap("gata");
    Frames(1);
    EXPECT_FALSE(engine_->prefs().HasKey("NR"));
    EXPECT_FALSE(engine_->prefs().HasKey("CATEG0"));
}

TEST(FapteMedal, ThresholdsAreStrictAfterRoundingDown) {
    struct Case {
        int v, t;
        const char* medal;
    } cases[] = {
        {81, 100, "aur"},    {80, 100, "argint"}, {51, 100, "argint"}, {50, 100, "lut"},
        {11, 100, "lut"},    {10, 100, "stea0"},  {85, 105, "aur"},    {84, 105, "argint"},
        {53, 105, "argint"}, {52, 105, "lut"},    {11, 105, "lut"},    {10, 105, "stea0"},
        {1, 0, "aur"},       {0, 0, "stea0"},
    };
    for (auto& c : cases)
        EXPECT_STREQ(quizdor::fapte::Medal(c.v, c.t), c.medal) << c.v << " of " << c.t;
}

TEST_F(ScreensTest, AchievementsScreenPaintsUnlockedKeysAndMedalsWithoutWriting) {
    StartEngine("meniu", [](eng::PreferenceStore& p) {
        p.SetInt("TREI", 1);
        p.SetInt("SPERANTA", 1);
        p.SetInt("MUZICA", 9);       // 10 questions: gold
        p.SetInt("MONDENITATI", 2);  // lut
        p.SetInt("ARTA", 6);         // argint
    });
    auto before = engine_->prefs().All();
    engine_->scenes().LoadNow("fapte");
    Frames(1);
    EXPECT_EQ(Get<eng::Label>("TREI")->color.r, 1);
    EXPECT_EQ(Get<eng::Label>("TREI")->color.g, 0);
    EXPECT_EQ(Get<eng::Label>("SASE")->color.g, Get<eng::Label>("ZECE")->color.g);
    EXPECT_NE(Get<eng::Label>("SASE")->color.g, 0);
    EXPECT_EQ(Get<eng::Sprite>("Muzica")->sprite, "aur");
    EXPECT_EQ(Get<eng::Sprite>("Mondenitati")->sprite, "lut");
    EXPECT_EQ(Get<eng::Sprite>("Arta")->sprite, "argint");
    EXPECT_EQ(Get<eng::Sprite>("Film")->sprite, "stea0");
    EXPECT_EQ(Get<eng::Sprite>("TREI_star")->sprite, "star");
    EXPECT_EQ(engine_->prefs().All(), before);
}

TEST_F(ScreensTest, AMissingResourceStopsThePaintingButNotTheScreen) {
    std::filesystem::remove(dataRoot_ / "questions" / "Film.txt");
    StartEngine("meniu", [](eng::PreferenceStore& p) { p.SetInt("TREI", 1); });
    engine_->scenes().LoadNow("fapte");
    Frames(1);
    EXPECT_NE(Get<eng::Label>("TREI")->color.g, 0) << "painted despite the missing resource";
    Back();
    Frames(1);
    EXPECT_EQ(engine_->scenes().current(), "meniu");
}

TEST_F(ScreensTest, TheAchievementsPageWithTheWheelAndASwipeAsWithTheArrows) {
    StartEngine("meniu");
    engine_->scenes().LoadNow("fapte");
    Frames(1);
    auto frame = [&](float wheel, std::vector<eng::PointerEvent> pointers) {
        eng::InputFrame f;
        f.wheel = wheel;
        f.pointers = std::move(pointers);
        engine_->Frame(f);
        return Text("PageLabel");
    };
    using P = eng::PointerEvent;
    struct Case {
        const char* what;
        float wheel;
        std::vector<P> pointers;
        const char* page;
    } cases[] = {
        {"wheel towards the player", -1, {}, "2 / 4"},
        {"wheel away", 1, {}, "1 / 4"},
        {"swipe up on the list", 0, {{P::down, 360, 1000, 1}, {P::up, 360, 850, 1}}, "2 / 4"},
        {"swipe down", 0, {{P::down, 360, 800, 1}, {P::up, 370, 950, 1}}, "1 / 4"},
        {"too short to be a swipe", 0, {{P::down, 360, 1000, 1}, {P::up, 360, 950, 1}}, "1 / 4"},
        {"sideways", 0, {{P::down, 100, 1000, 0}, {P::up, 400, 900, 0}}, "1 / 4"},
        {"begun above the list", 0, {{P::down, 360, 400, 0}, {P::up, 360, 200, 0}}, "1 / 4"},
        {"wheel back past the first", 1, {}, "4 / 4"},
    };
    for (const Case& c : cases) EXPECT_EQ(frame(c.wheel, c.pointers), c.page) << c.what;
}

}  // namespace
