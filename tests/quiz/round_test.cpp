#include "bank/categories.h"
#include "engine/log.h"
#include "quiz/joc.h"
#include "tests/support/game_fixture.h"

#include <set>

namespace {

using quizdor::joc;
using quizdor::test::Bank;
using quizdor::test::Q;

class RoundTest : public quizdor::test::GameTest {
  protected:
    // A bank with `n` questions in every category, right answer B, tagged by category.
    void FullBank(int n, const std::string& correct = "B") { WriteFullBank(n, correct); }
    void Play() {
        StartEngine();
        Tap("joc");
        ASSERT_EQ(engine_->scenes().current(), "joc");
        round_ = Get<joc>("Round");
        ASSERT_NE(round_, nullptr);
    }
    joc* round_ = nullptr;
};

TEST_F(RoundTest, WithoutAStoredSelectionThePoolHoldsTheFifteenRoundCategories) {
    FullBank(2);
    Play();
    std::set<std::string> cats{round_->categorie};
    for (auto& q : round_->questions) cats.insert(q->categoryName);
    EXPECT_EQ(round_->questions.size() + 1, 30u);
    EXPECT_EQ(cats.size(), 15u);
    EXPECT_FALSE(cats.count("Diverse"));
    EXPECT_FALSE(cats.count("Matematică"));
}

TEST_F(RoundTest, AStoredSelectionBuildsThePoolInItsOrder) {
    FullBank(3);
    StartEngine();
    struct Case {
        int nr;
        std::vector<int> categ;
        std::vector<std::string> expected;  // categories of the pool before the first draw
    };
    const Case cases[] = {
        {2, {9, 5}, {"Istorie", "Istorie", "Istorie", "Film", "Film", "Film"}},
        {1, {14}, {"Știință", "Știință", "Știință"}},
        {0, {3}, {}},  // "NR" 0 reads like no selection: all fifteen
    };
    for (const Case& c : cases) {
        engine_->scenes().LoadNow("meniu");  // deletes "NR"
        engine_->prefs().SetInt("NR", c.nr);
        for (size_t i = 0; i < c.categ.size(); ++i)
            engine_->prefs().SetInt("CATEG" + std::to_string(i), c.categ[i]);
        ASSERT_TRUE(engine_->scenes().LoadNow("joc"));
        auto* r = Get<joc>("Round");
        std::vector<std::string> pool;
        for (auto& q : r->questions) pool.push_back(q->categoryName);
        pool.push_back(r->categorie);  // the drawn one
        if (c.expected.empty()) {
            EXPECT_EQ(pool.size(), 45u);
            continue;
        }
        std::multiset<std::string> got(pool.begin(), pool.end()),
            want(c.expected.begin(), c.expected.end());
        EXPECT_EQ(got, want) << "NR " << c.nr;
        std::vector<std::string> order;
        for (auto& q : r->questions) order.push_back(q->categoryName);
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end(),
                                   [&](const std::string& a, const std::string& b) {
                                       auto pos = [&](const std::string& x) {
                                           return std::find(c.expected.begin(), c.expected.end(),
                                                            x);
                                       };
                                       return pos(a) < pos(b);
                                   }))
            << "bank order, category by category";
    }
}

TEST_F(RoundTest, ScoringFollowsTheCountdownSetting) {
    FullBank(5, "C");
    struct Case {
        bool countdown;
        const char* pick;  // nullptr: no letter chosen
        int delta;
    };
    const Case cases[] = {{false, "C", +1}, {true, "C", +2},      {false, "A", -1},
                          {true, "D", -2},  {false, nullptr, -1}, {true, nullptr, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.countdown ? "countdown on, " : "countdown off, ") +
                     (c.pick ? c.pick : "no letter"));
        if (!engine_) StartEngine();
        engine_->scenes().LoadNow("meniu");
        engine_->prefs().SetInt("PREF_COUNTER_TIME", c.countdown ? 1 : 0);
        engine_->prefs().SetInt("PREF_NEURONS", 0);
        engine_->scenes().LoadNow("joc");
        if (c.pick) Tap(c.pick);
        Tap("SpriteRaspunsFinal");
        EXPECT_EQ(engine_->prefs().GetInt("PREF_NEURONS"), c.delta);
        EXPECT_EQ(Text("labelNeuron"), std::to_string(c.delta));
    }
}

TEST_F(RoundTest, OnlyTheLastChosenLetterCountsAndIsLit) {
    FullBank(3, "D");
    Play();
    for (const char* l : {"A", "C", "B", "D"}) Tap(l);
    EXPECT_EQ(round_->selectat, "D");
    EXPECT_FLOAT_EQ(Get<quizdor::eng::Sprite>("D2")->alpha, 1);
    for (const char* l : {"A2", "B2", "C2"})
        EXPECT_FLOAT_EQ(Get<quizdor::eng::Sprite>(l)->alpha, 0) << l;
    Tap("SpriteRaspunsFinal");
    EXPECT_EQ(engine_->prefs().GetInt("PREF_NEURONS"), 1);
}

TEST_F(RoundTest, TheRevealBlinksTheRightAnswerThenDrawsTheNextQuestion) {
    // Two right letters: both blink, A to D order, 1.75 s each.
    WriteCategory("Istorie", Bank({Q("first", "BD"), Q("second", "A")}));
    StartEngine();
    engine_->prefs().SetInt("NR", 1);
    engine_->prefs().SetInt("CATEG0", 9);
    ASSERT_TRUE(engine_->scenes().LoadNow("joc"));
    auto* r = Get<joc>("Round");
    const std::string firstText = Text("labelEnunt");
    Tap("A");
    Tap("SpriteRaspunsFinal");
    auto alpha = [&](const char* s) { return Get<quizdor::eng::Sprite>(s)->alpha; };
    EXPECT_FLOAT_EQ(alpha("B2"), 0) << "the blink starts at once";
    Seconds(0.3);
    EXPECT_FLOAT_EQ(alpha("B2"), 1);
    EXPECT_FLOAT_EQ(alpha("A2"), 1) << "the choice stays lit during the blink";
    Seconds(1.75);  // B's blink over, D's under way
    EXPECT_FLOAT_EQ(alpha("B2"), 0);
    EXPECT_FLOAT_EQ(alpha("D2"), 1);
    // After both blinks (3.5 s) and the answers' shrink (0.35 x (1/10 + 1/7 + 1/4 + 1) s):
    // highlights off, achievements checked, next question drawn.
    const double shrink = 0.35 * (0.1 + 1.0 / 7 + 0.25 + 1);
    Seconds(3.5 + shrink - 2.05 - 0.1);
    EXPECT_EQ(Text("labelEnunt"), firstText);
    Seconds(0.2);
    EXPECT_NE(Text("labelEnunt"), firstText);
    EXPECT_FLOAT_EQ(alpha("A2"), 0);
    EXPECT_EQ(r->selectat, "F");
    EXPECT_TRUE(Get<quizdor::eng::Button>("A")->isEnabled) << "the next question is live at once";
    EXPECT_LT(Get<quizdor::eng::ScaleTween>("D")->factor(), 0.01f)
        << "while its answers are still hidden";
    Seconds(1.3 + 0.35 * (0.1 + 1.0 / 7 + 0.25) + 0.4);
    EXPECT_GT(Get<quizdor::eng::ScaleTween>("D")->factor(), 0.99f);
    EXPECT_EQ(Text("labelA"), "second a");
}

TEST_F(RoundTest, AnInterstitialIsRequestedOnEveryTenthDraw) {
    FullBank(2, "A");
    quizdor::test::InstallCountingAds();
    Play();
    std::vector<int> showsAfterDraw;
    for (int draw = 2; draw <= 21; ++draw) {
        Tap("SpriteRaspunsFinal");
        Seconds(4);
        showsAfterDraw.push_back(quizdor::test::AdShows());
    }
    // Draw n is at index n - 2: the 10th and the 20th draws asked for one each.
    EXPECT_EQ(showsAfterDraw[7], 0);
    EXPECT_EQ(showsAfterDraw[8], 1);
    EXPECT_EQ(showsAfterDraw[17], 1);
    EXPECT_EQ(showsAfterDraw[18], 2);
    EXPECT_EQ(round_->raspunse, 21);
}

TEST_F(RoundTest, AfterTheLastQuestionTheClosingMessageStays) {
    WriteCategory("Sport", Bank({Q("unic", "C")}));
    StartEngine();
    engine_->prefs().SetInt("NR", 1);
    engine_->prefs().SetInt("CATEG0", 13);
    ASSERT_TRUE(engine_->scenes().LoadNow("joc"));
    Tap("C");
    Tap("SpriteRaspunsFinal");
    Seconds(6);
    EXPECT_EQ(Text("labelEnunt"), joc::kPoolEmptyMessage);
    EXPECT_EQ(Text("labelA"), "unic a") << "the last question's answers show again";
    EXPECT_FALSE(Get<quizdor::eng::Button>("Sprite_fifty")->isEnabled);
    EXPECT_FALSE(Get<quizdor::eng::Button>("Sprite_pass")->isEnabled);
    EXPECT_FALSE(Get<quizdor::eng::Button>("SpriteRaspunsFinal")->isEnabled);
}

TEST_F(RoundTest, TheBackKeyLeavesAtOnceEvenDuringARevealAndKeepsTheScore) {
    FullBank(3, "A");
    Play();
    Tap("A");
    Tap("SpriteRaspunsFinal");
    Seconds(0.5);
    Back();
    EXPECT_EQ(engine_->scenes().current(), "meniu");
    EXPECT_EQ(engine_->prefs().GetInt("PREF_NEURONS"), 1);
    EXPECT_FALSE(engine_->prefs().HasKey("NR"));
    Seconds(5);  // the old round's sequences ended with it
    EXPECT_EQ(engine_->scenes().current(), "meniu");
}

TEST_F(RoundTest, BackOnTheMenuQuits) {
    FullBank(1);
    StartEngine();
    Back();
    EXPECT_TRUE(engine_->services().quitRequested());
}

TEST_F(RoundTest, MenuButtonsOpenTheirScreensAndTheRestStayOnTheMenu) {
    FullBank(1);
    struct Case {
        const char* button;
        const char* scene;  // null: not built yet, the menu stays
    } cases[] = {{"joc", "joc"},
                 {"categorii", "CategoriesScene"},
                 {"fapte", "fapte"},
                 {"setari", "SettingsScene"},
                 {"ajut", "FeedbackScene"},
                 {"adaug", "trimite_cuvant"},
                 {"OnlineButtonClick", "LobbyScene"}};
    for (auto& c : cases) {
        StartEngine();
        quizdor::eng::log::ClearAll();
        Tap(c.button);
        EXPECT_EQ(engine_->scenes().current(), c.scene ? c.scene : "meniu") << c.button;
        if (!c.scene) {
            bool logged = false;
            for (auto& l : quizdor::eng::log::All())
                logged = logged || l.starts_with("no scene named");
            EXPECT_TRUE(logged) << c.button;
        }
        engine_.reset();
    }
}

}  // namespace
