// The player's statistics: what the round records per answer and lifeline, the days'
// chart across dates, and the screen that shows them; and the reveal's marks.

#include "core/statistics.h"

#include "bank/categories.h"
#include "engine/widgets/sprite.h"
#include "quiz/joc.h"
#include "quiz/statistici.h"
#include "tests/support/game_fixture.h"

namespace {

using quizdor::test::Bank;
using quizdor::test::Q;

class StatisticsTest : public quizdor::test::GameTest {
  protected:
    void SetUp() override {
        GameTest::SetUp();
        // The hook is global and captures this fixture. It reads date_ at each call, so a test
        // moves to another day just by assigning date_.
        quizdor::stats::g_today = [this] { return date_; };
    }
    void TearDown() override {
        GameTest::TearDown();
        // Replaced with a lambda that captures nothing, since the old one would point at a
        // destroyed fixture. The base teardown runs before this, while date_ still exists.
        quizdor::stats::g_today = [] { return std::string("2000-01-01"); };
    }
    // Istorie and Film, every answer right at B.
    void Play() {
        WriteCategory("Istorie",
                      Bank({Q("i1", "B"), Q("i2", "B"), Q("i3", "B"), Q("i4", "B"), Q("i5", "B")}));
        WriteCategory("Film",
                      Bank({Q("f1", "B"), Q("f2", "B"), Q("f3", "B"), Q("f4", "B"), Q("f5", "B")}));
        quizdor::test::InstallCountingAds();
        StartEngine("meniu", [](quizdor::eng::PreferenceStore& p) {
            p.SetInt("PREF_GDPR_POPUP_SHOWN", 1);
            p.SetInt("NR", 2);
            p.SetInt("CATEG0", quizdor::kIstorie);
            p.SetInt("CATEG1", quizdor::kFilm);
        });
        ASSERT_TRUE(engine_->scenes().LoadNow("joc"));
        round_ = Get<quizdor::joc>("Round");
    }
    // Answers after `seconds` and waits for the next question.
    void Answer(const char* letter, double seconds = 1) {
        // The wait comes before the tap and counts towards the answer's time; the 4 s at the end
        // let the reveal finish and the next question be drawn.
        Seconds(seconds);
        if (letter) Tap(letter);
        Tap("SpriteRaspunsFinal");
        Seconds(4);
    }
    std::string date_ = "2027-01-03";
    quizdor::joc* round_ = nullptr;
};

TEST_F(StatisticsTest, TheRoundRecordsTotalsStreaksSpeedCategoriesAndLifelines) {
    Play();
    std::vector<std::string> categories;
    auto answer = [&](const char* letter, double seconds) {
        // Noted before answering, because by the time Answer() returns the next question has
        // replaced the category.
        categories.push_back(round_->categorie);
        Answer(letter, seconds);
    };
    answer("B", 2.5);
    answer("B", 0.8);
    answer("A", 0.2);  // wrong, and faster: not the fastest right answer
    answer("B", 1.5);
    Tap("Sprite_fifty");
    answer("B", 3);
    auto s = quizdor::stats::Load(engine_->prefs());
    EXPECT_EQ(s.answered, 5);
    EXPECT_EQ(s.right, 4);
    // The answers run right, right, wrong, right, right: two streaks of 2, the second still open.
    EXPECT_EQ(s.bestStreak, 2);
    EXPECT_EQ(s.currentStreak, 2);
    // Counted from when the answers show; the 0.8 s answer, not the faster wrong one.
    EXPECT_GT(s.fastestMs, 800);
    EXPECT_LT(s.fastestMs, 1500);
    EXPECT_EQ(s.fiftyUsed, 1);
    EXPECT_EQ(s.passUsed, 0);
    int history = 0, film = 0;
    for (auto& c : categories) (c == "Istorie" ? history : film)++;
    EXPECT_EQ(s.categoryAnswered[quizdor::kIstorie], history);
    EXPECT_EQ(s.categoryAnswered[quizdor::kFilm], film);
    // Only the sum is fixed, since the wrong answer may fall in either category, depending on the
    // draw.
    EXPECT_EQ(s.categoryRight[quizdor::kIstorie] + s.categoryRight[quizdor::kFilm], 4);
    EXPECT_EQ(s.categoryAnswered[quizdor::kArta], 0);
    // A pass is a lifeline, not an answer.
    Tap("Sprite_pass");
    Seconds(4);
    // Loaded again, as the earlier copy holds the figures from before the pass.
    s = quizdor::stats::Load(engine_->prefs());
    EXPECT_EQ(s.passUsed, 1);
    EXPECT_EQ(s.answered, 5);
}

TEST_F(StatisticsTest, TheChartHoldsTheLastThirtyDaysTodayLast) {
    Play();
    date_ = "2026-12-30";
    Answer("B");
    Answer("A");
    date_ = "2027-01-03";  // a new year, four days on
    Answer("B");
    date_ = "2026-11-01";  // a day far back
    // Recorded directly, without the round, and after newer days, so the store also has to cope
    // with a date that arrives out of order.
    quizdor::stats::RecordAnswer(engine_->prefs(), 0, true, 1);
    // Set back before loading, because the chart ends on whatever day the hook returns then.
    date_ = "2027-01-03";
    auto s = quizdor::stats::Load(engine_->prefs());
    ASSERT_EQ(s.days.size(), 30u);
    EXPECT_EQ(s.days.back().date, "2027-01-03");
    // Thirty days including today: index 29 is 3 January, 25 is 30 December and 0 is 5 December.
    EXPECT_EQ(s.days.front().date, "2026-12-05");
    EXPECT_EQ(s.days[29].answered, 1);
    EXPECT_EQ(s.days[25].date, "2026-12-30");
    EXPECT_EQ(s.days[25].answered, 2);
    EXPECT_EQ(s.days[25].right, 1);
    int shown = 0;
    for (auto& d : s.days) shown += d.answered;
    EXPECT_EQ(shown, 3) << "November is outside the chart";
    // Three separate dates were recorded: 1 November, 30 December and 3 January.
    EXPECT_EQ(engine_->prefs().Days().size(), 3u) << "but kept in the store";
}

TEST_F(StatisticsTest, TheScreenShowsTheFigures) {
    Play();
    Answer("B", 2.3);  // the first question shows at start; two taps add two frames
    Answer("A");
    Answer("B", 3);
    Tap("Sprite_pass");
    Seconds(4);
    ASSERT_TRUE(engine_->scenes().LoadNow("StatisticsScene"));
    Frames(1);
    EXPECT_EQ(Text("statAnswered"), "3");
    // Two of three answers were right: 66.7, shown rounded.
    EXPECT_EQ(Text("statRate"), "67 %");
    EXPECT_EQ(Text("statBest"), "1");
    // The wrong answer in the middle cuts the streak to 1, and the pass after the last right
    // answer does not break it.
    EXPECT_EQ(Text("statCurrent"), "1");
    EXPECT_EQ(Text("statFastest"), "Cel mai rapid răspuns corect: 2,3 s");
    EXPECT_EQ(Text("statLifelines"), "Ajutoare folosite: 50:50 × 0, Pas × 1");
    const auto s = quizdor::stats::Load(engine_->prefs());
    // The draw decides how the three answers split between the two categories, so the expected
    // text is worked out from the stored counts.
    for (int c : {quizdor::kIstorie, quizdor::kFilm}) {
        const std::string n = std::to_string(c);
        const int answered = s.categoryAnswered[static_cast<size_t>(c)];
        EXPECT_EQ(Text("catRate" + n),
                  quizdor::RatePercent(s.categoryRight[static_cast<size_t>(c)], answered));
    }
    // A category without answers shows a dash, which keeps it apart from one answered with no
    // success.
    EXPECT_EQ(Text("catRate0"), "–") << "Artă was not played";
    EXPECT_EQ(Text("catName10"), "Mondenități");
    EXPECT_FLOAT_EQ(Get<quizdor::eng::Sprite>("day29")->fill(), 1) << "today is the busiest day";
    // Two of today's three answers were right, and today's full bar stands for three.
    EXPECT_FLOAT_EQ(Get<quizdor::eng::Sprite>("dayRight29")->fill(), 2.f / 3);
    EXPECT_FLOAT_EQ(Get<quizdor::eng::Sprite>("day28")->fill(), 0);
    EXPECT_EQ(Text("chartFirst"), "05.12");
}

TEST_F(StatisticsTest, TheRevealMarksTheRightAnswerAndAWrongPick) {
    Play();
    // Every question of the bank has B as its right answer, so each case can use whichever
    // question comes next.
    struct Case {
        const char* pick;
        std::map<char, std::string> marks;
    } cases[] = {
        {"A", {{'A', "✗"}, {'B', "✓"}, {'C', ""}, {'D', ""}}},
        {"B", {{'A', ""}, {'B', "✓"}, {'C', ""}, {'D', ""}}},
        {nullptr, {{'A', ""}, {'B', "✓"}, {'C', ""}, {'D', ""}}},  // no pick: only the right one
    };
    for (const Case& c : cases) {
        if (c.pick) Tap(c.pick);
        Tap("SpriteRaspunsFinal");
        // Early in the reveal, while the marks are showing; the 4 s wait further down runs into
        // the next question, where they must be gone.
        Seconds(0.3);
        for (auto& [letter, mark] : c.marks)
            EXPECT_EQ(Text(std::string("Mark") + letter), mark)
                << (c.pick ? c.pick : "no pick") << ", answer " << letter;
        Seconds(4);
        for (char l : std::string("ABCD"))
            EXPECT_EQ(Text(std::string("Mark") + l), "") << "the next question starts unmarked";
    }
}

}  // namespace
