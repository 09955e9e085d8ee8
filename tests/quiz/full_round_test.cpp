#include "bank/categories.h"
#include "core/session_data.h"
#include "engine/log.h"
#include "engine/widgets/button.h"
#include "quiz/achievements.h"
#include "quiz/joc.h"
#include "tests/support/game_fixture.h"

#include <set>

namespace {

using quizdor::joc;
using quizdor::test::Bank;
using quizdor::test::Q;

TEST(Countdown, LengthAndBarStepFollowTheQuestionsUtf16Length) {
    struct Case {
        std::string text;
        int seconds;
        float step;
    };
    auto ascii = [](size_t n) { return std::string(n, 'x'); };
    std::string ro40;
    for (int i = 0; i < 20; ++i) ro40 += "ăș";  // 40 code units in 80 bytes
    const Case cases[] = {
        {ascii(40), 10, 0.1f},
        {ascii(49), 10, 0.1f},
        {ascii(50), 10, 1.0f / 10},
        {ascii(54), 10, 1.0f / 10},
        {ascii(55), 11, 1.0f / 11},
        {ascii(123), 24, 1.0f / 24},
        {ro40, 10, 0.1f},
        {ascii(54) + "\r", 11, 1.0f / 11},  // untrimmed: the CR counts
        {ascii(53) + "😀", 11, 1.0f / 11},   // outside the basic plane: two units
    };
    for (const Case& c : cases) {
        EXPECT_EQ(joc::CountdownSeconds(c.text), c.seconds) << quizdor::Utf16Length(c.text);
        EXPECT_FLOAT_EQ(joc::BarStep(c.text), c.step) << quizdor::Utf16Length(c.text);
    }
}

class FullRoundTest : public quizdor::test::GameTest {
  protected:
    // Questions of `count` in one round category (index into the round's table),
    // right answer `correct`; `text` sets the question length.
    void Single(int index, int count, const std::string& correct = "B",
                const std::string& text = "") {
        const std::string name(quizdor::RoundCategoryAt(index).name);
        std::vector<std::vector<std::string>> qs;
        for (int i = 0; i < count; ++i) {
            auto q = Q(name + std::to_string(i), correct);
            if (!text.empty()) q[0] = text;
            qs.push_back(q);
        }
        WriteCategory(name, Bank(qs));
        category_ = index;
    }
    void Play(bool countdown = false, bool onlyThisCategory = true) {
        quizdor::test::InstallCountingAds();
        StartEngine("meniu", [&](quizdor::eng::PreferenceStore& p) {
            p.SetInt("PREF_COUNTER_TIME", countdown ? 1 : 0);
        });
        if (onlyThisCategory) {
            engine_->prefs().SetInt("NR", 1);
            engine_->prefs().SetInt("CATEG0", category_);
        }
        ASSERT_TRUE(engine_->scenes().LoadNow("joc"));
        round_ = Get<joc>("Round");
    }
    // Answers the current question and waits for the reveal to bring the next one.
    void Answer(const char* letter) {
        if (letter) Tap(letter);
        Tap("SpriteRaspunsFinal");
        Seconds(4);
    }
    std::vector<std::string> Messages() {
        std::vector<std::string> out;
        for (auto& s : SoundsSince()) out.push_back(s);
        return out;
    }
    int Neurons() { return engine_->prefs().GetInt("PREF_NEURONS"); }
    int category_ = 0;
    joc* round_ = nullptr;
};

TEST_F(FullRoundTest, TheCountdownTicksDrainsTheBarAndForcesTheAnswer) {
    struct Case {
        const char* pick;
        int delta;
    };
    for (Case c : {Case{nullptr, -2}, Case{"B", +2}, Case{"C", -2}}) {
        SCOPED_TRACE(c.pick ? c.pick : "no letter");
        if (engine_) quizdor::SessionData::Reset(*engine_);
        Single(quizdor::kIstorie, 3, "B", std::string(60, 'q') + "?");  // 61 units: 12 s
        Play(true);
        EXPECT_EQ(Text("labelTime"), "12");
        if (c.pick) Tap(c.pick);  // chosen, never confirmed
        SoundsSince();
        Seconds(5);
        EXPECT_EQ(Text("labelTime"), "7");
        EXPECT_NEAR(Get<quizdor::eng::Sprite>("Sprite_timp")->fill(), 1 - 5.0f / 12, 1e-4);
        auto sounds = SoundsSince();
        EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "sunet_tick"), 5);
        Seconds(7.01);
        EXPECT_EQ(Neurons(), c.delta) << "the answer was forced at 0";
        EXPECT_EQ(engine_->world().Find("Round")->Get<joc>()->timers().Count("secundar"), 0u)
            << "the tick stopped";
        SoundsSince();
        Seconds(3);  // the reveal draws the next question after about 2.3 s
        sounds = SoundsSince();
        EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "sunet_tick"), 0);
        EXPECT_EQ(Text("labelTime"), "12") << "the next question's countdown started";
        engine_.reset();
    }
}

TEST_F(FullRoundTest, WithTheCountdownOffNothingTicksAndTheBarStaysFull) {
    Single(quizdor::kIstorie, 3);
    Play(false);
    SoundsSince();
    Seconds(30);
    auto sounds = SoundsSince();
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "sunet_tick"), 0);
    EXPECT_EQ(Text("labelTime"), "");
    EXPECT_FLOAT_EQ(Get<quizdor::eng::Sprite>("Sprite_timp")->fill(), 1);
    EXPECT_EQ(Neurons(), 0) << "nothing forced";
}

TEST_F(FullRoundTest, FiftyFiftyDisablesExactlyTwoWrongAnswers) {
    for (const char* right : {"A", "B", "C", "D"}) {
        for (int seed = 0; seed < 8; ++seed) {
            quizdor::eng::SeedRng(static_cast<uint32_t>(seed));
            if (engine_) quizdor::SessionData::Reset(*engine_);
            Single(quizdor::kArta, 2, right);
            Play();
            Tap("Sprite_fifty");
            int disabled = 0;
            for (const char* l : {"A", "B", "C", "D"})
                disabled += !Get<quizdor::eng::Button>(l)->isEnabled;
            EXPECT_EQ(disabled, 2) << right;
            EXPECT_TRUE(Get<quizdor::eng::Button>(right)->isEnabled) << "the right answer stays";
            EXPECT_FALSE(Get<quizdor::eng::Button>("Sprite_fifty")->enabled);
            EXPECT_TRUE(round_->fiftyUsed);
            EXPECT_EQ(round_->raspunse, 0);
            EXPECT_EQ(quizdor::test::AdShows(), 1);
            engine_.reset();
        }
    }
}

TEST_F(FullRoundTest, PassSkipsWithoutScoringAndKeepsTheStreak) {
    Single(quizdor::kIstorie, 6, "B");
    Play();
    Answer("B");
    Answer("B");
    ASSERT_EQ(round_->consecutive, 2);
    const int before = Neurons();
    const std::string text = Text("labelEnunt");
    Tap("B");
    Tap("Sprite_pass");
    EXPECT_EQ(round_->selectat, "F");
    EXPECT_TRUE(round_->passUsed);
    Seconds(4);
    EXPECT_NE(Text("labelEnunt"), text);
    EXPECT_EQ(Neurons(), before);
    EXPECT_EQ(round_->consecutive, 2);
    EXPECT_EQ(quizdor::test::AdShows(), 1);
}

TEST_F(FullRoundTest, StreakBonusesAddToTheStoredTotalBeforeTheLabelShowsThem) {
    Single(quizdor::kIstorie, 14, "B");
    Play();
    std::vector<int> stored, shown;
    for (int i = 0; i < 11; ++i) {
        Tap("B");
        Tap("SpriteRaspunsFinal");
        stored.push_back(Neurons());
        shown.push_back(std::stoi(Text("labelNeuron")));
        Seconds(4);
    }
    // +1 each, and +3, +6, +10 at streaks of 3, 6 and 10.
    EXPECT_EQ(stored, (std::vector<int>{1, 2, 6, 7, 8, 15, 16, 17, 18, 29, 30}));
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 7, 8, 9, 16, 17, 18, 19, 30}))
        << "the label lags a bonus";
    EXPECT_EQ(Text("labelConsecutive"), "11");
    EXPECT_FLOAT_EQ(Get<quizdor::eng::Sprite>("SpriteConsecutive")->fill(), 1);
}

TEST_F(FullRoundTest, AWrongAnswerBreaksTheStreakAndGivesLifelinesBackOneSecondLater) {
    Single(quizdor::kIstorie, 8, "B");
    Play();
    Answer("B");
    Answer("B");
    Tap("Sprite_fifty");
    Answer("B");  // a right answer keeps the lifeline used
    EXPECT_TRUE(round_->fiftyUsed);
    Tap("Sprite_pass");
    Seconds(4);
    ASSERT_TRUE(round_->passUsed);
    ASSERT_EQ(round_->consecutive, 3);
    Tap("A");
    Tap("SpriteRaspunsFinal");
    EXPECT_EQ(round_->consecutive, 0) << "at once";
    Seconds(0.9);
    EXPECT_TRUE(round_->fiftyUsed);
    EXPECT_EQ(Text("labelConsecutive"), "3");
    Seconds(0.2);
    EXPECT_FALSE(round_->fiftyUsed);
    EXPECT_FALSE(round_->passUsed);
    EXPECT_TRUE(Get<quizdor::eng::Button>("Sprite_fifty")->enabled);
    EXPECT_TRUE(Get<quizdor::eng::Button>("Sprite_pass")->enabled);
    EXPECT_EQ(Get<quizdor::eng::ScaleTween>("Sprite_pass")->direction(), 1)
        << "its tween plays forward";
    EXPECT_EQ(Text("labelConsecutive"), "");
    Seconds(3);
    EXPECT_FLOAT_EQ(Get<quizdor::eng::Sprite>("SpriteConsecutive")->fill(), 0) << "the bar drained";
}

TEST_F(FullRoundTest, CategoryCountersGrowOnlyInSingleCategoryPlay) {
    Single(quizdor::kMuzica, 5, "C");
    Play();
    Answer("C");
    Answer("A");
    Answer("C");
    EXPECT_EQ(engine_->prefs().GetInt("MUZICA"), 2);
    engine_.reset();
    Play(false, false);  // every category
    Answer("C");
    EXPECT_EQ(engine_->prefs().GetInt("MUZICA"), 0)
        << "a fresh store: nothing counted with all categories";
}

// Each kind of rule: streak, lifeline with a right answer, a neuron threshold that is
// "at least", a counter equality, the pair with the same condition, and no repeat.
TEST_F(FullRoundTest, AchievementsUnlockOnceAndAreAnnouncedInOrder) {
    Single(quizdor::kFilozofie, 12, "B");  // ZANDROS and FARA share "S = 5"
    Play();
    auto announced = [&](const char* key) {
        return quizdor::AnnouncementText(quizdor::AchievementTitle(key));
    };
    for (int i = 0; i < 3; ++i) Answer("B");
    EXPECT_TRUE(engine_->prefs().HasKey("TREI"));
    EXPECT_EQ(Text("labelMsg"), announced("TREI"));
    Answer("B");
    Answer("B");
    EXPECT_TRUE(engine_->prefs().HasKey("ZANDROS"));
    EXPECT_TRUE(engine_->prefs().HasKey("FARA"));
    EXPECT_EQ(Text("labelMsg"), announced("FARA")) << "the later of the pair is shown last";
    EXPECT_EQ(engine_->prefs().GetInt("FILOZOFIE"), 5);
    // Fifty-fifty and a right answer.
    Tap("Sprite_fifty");
    Answer("B");
    EXPECT_TRUE(engine_->prefs().HasKey("LIMITA"));
    EXPECT_TRUE(engine_->prefs().HasKey("SASE"));
    // Break and rebuild a streak of 3: TREI is not announced again.
    Answer("A");
    quizdor::eng::log::ClearAll();
    for (int i = 0; i < 3; ++i) Answer("B");
    EXPECT_NE(Text("labelMsg"), announced("TREI"));
    EXPECT_EQ(Text("labelMsg"),
              "Trei întrebări consecutive, spectaculos!\n+3 neuroni\nPoți mai mult?");
}

TEST_F(FullRoundTest, NeuronThresholdsAreAtLeastAndCountersMustBeExact) {
    Single(quizdor::kSport, 6, "B");
    Play();
    engine_.reset();
    StartEngine("meniu", [](quizdor::eng::PreferenceStore& p) {
        p.SetInt("PREF_NEURONS", 66);  // +1, +1, +1+3 jumps from 68 over 69 to 72
        p.SetInt("SPORT", 23);
        p.SetInt("NR", 0);
    });
    engine_->prefs().SetInt("NR", 1);
    engine_->prefs().SetInt("CATEG0", 13);
    ASSERT_TRUE(engine_->scenes().LoadNow("joc"));
    Answer("B");
    Answer("B");
    EXPECT_FALSE(engine_->prefs().HasKey("PERVERSI"));
    EXPECT_TRUE(engine_->prefs().HasKey("BARNA")) << "SPORT reached 25";
    Answer("B");
    EXPECT_TRUE(engine_->prefs().HasKey("PERVERSI")) << "72 is at least 69";
    EXPECT_FALSE(engine_->prefs().HasKey("OSUTA"));
    EXPECT_EQ(engine_->prefs().GetInt("SPORT"), 26);
}

TEST_F(FullRoundTest, AForcedRightAnswerUnlocksSperanta) {
    Single(quizdor::kIstorie, 3, "B", "Scurtă?");
    Play(true);
    Tap("B");
    Seconds(10.05);
    EXPECT_EQ(Neurons(), 2);
    Seconds(3);
    EXPECT_TRUE(engine_->prefs().HasKey("SPERANTA"));
    EXPECT_EQ(Text("labelMsg"), quizdor::AnnouncementText("Speranța moare ultima"));
}

TEST_F(FullRoundTest, PisicaNeedsBiologyTheFiftyFiftyAndARightAnswer) {
    Single(quizdor::kBiologie, 4, "D");
    Play();
    Tap("Sprite_fifty");
    Answer("D");
    EXPECT_TRUE(engine_->prefs().HasKey("PISICA"));
    EXPECT_TRUE(engine_->prefs().HasKey("LIMITA"));
}

}  // namespace

namespace {

class RoundGuardsTest : public quizdor::test::GameTest {};

TEST_F(RoundGuardsTest, BadStoredIndicesAndManyRightLettersDoNotBreakTheRound) {
    WriteCategory("Film", Bank({Q("f1", "ABC"), Q("f2", "ABC")}));
    StartEngine();
    engine_->prefs().SetInt("NR", 3);
    engine_->prefs().SetInt("CATEG0", 5);
    engine_->prefs().SetInt("CATEG1", 15);
    engine_->prefs().SetInt("CATEG2", -1);
    ASSERT_TRUE(engine_->scenes().LoadNow("joc"));
    auto* r = Get<joc>("Round");
    EXPECT_EQ(r->categorii_alese, std::vector<int>{5}) << "indices outside the table are skipped";
    int warned = 0;
    for (auto& l : quizdor::eng::log::All())
        warned += l.find("not a category index") != std::string::npos;
    EXPECT_EQ(warned, 2);
    // Three right letters leave one wrong answer: the fifty-fifty disables just that one.
    quizdor::test::InstallCountingAds(engine_.get());
    Tap("Sprite_fifty");
    EXPECT_FALSE(Get<quizdor::eng::Button>("D")->isEnabled);
    for (const char* l : {"A", "B", "C"}) EXPECT_TRUE(Get<quizdor::eng::Button>(l)->isEnabled) << l;
}

}  // namespace
