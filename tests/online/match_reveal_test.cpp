// The match's reveal: the closed question's explanation (by itself after a wrong answer
// or none, on "De ce?" after a right one) and its report card, both gone when the next
// question opens.
#include "bank/question_id.h"
#include "core/constants.h"
#include "core/pref_utils.h"
#include "core/session_data.h"
#include "engine/log.h"
#include "engine/widgets/button.h"
#include "net/value.h"
#include "online/online_game.h"
#include "shell/report_card.h"
#include "tests/support/game_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace quizdor {
namespace {

using net::Value;

class MatchRevealTest : public test::GameTest {
  protected:
    void SetUp() override {
        GameTest::SetUp();
        q_ = test::Q("m0", "A");
        WriteCategory("Istorie", test::Bank({q_}));
        id_ = text::QuestionId("Istorie", q_[0], {q_[1], q_[2], q_[3], q_[4]});
        std::filesystem::create_directories(dataRoot_ / "explanations");
        std::ofstream(dataRoot_ / "explanations" / "Istorie.txt")
            << id_ << " Pentru că m0 a e răspunsul din manual.\n";
        test::InstallCountingAds();
        StartEngine("meniu");
        me_ = engine_->services().DeviceId();
        EXPECT_TRUE(engine_->scenes().LoadNow(Constants::SCENE_ONLINE_GAME));
        Frames(1);
        match_ = Get<OnlineGame>("OnlineGameScreen");
    }
    // A running match of two questions; the first is the bank's question.
    void Node(int current, bool open, Value myLetter) {
        using namespace std::chrono;
        const std::int64_t now =
            duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        Value::Table questions;
        for (int i = 0; i < 2; ++i) {
            Value::Table t{{"id", i == 0 ? id_ : std::string("0000000000aa")},
                           {"questionText", "Întrebarea " + std::to_string(i)},
                           {"answerA", "a"},
                           {"answerB", "b"},
                           {"answerC", "c"},
                           {"answerD", "d"}};
            if (i < current || (i == current && !open)) t["correctAnswer"] = std::string("A");
            questions[std::to_string(i)] = std::move(t);
        }
        Value::Table players{
            {me_,
             Value::Table{{"name", "Eu"}, {"score", 0}, {"answered", !open}, {"letter", myLetter}}},
            {"other",
             Value::Table{{"name", "Tu"}, {"score", 0}, {"answered", !open}, {"letter", "A"}}}};
        Value::Table node{{"maxPlayers", 2},
                          {"emote", 0},
                          {"emoteDate", 0},
                          {"players", players},
                          {"questions", questions},
                          {"started", true},
                          {"current", current},
                          {"open", open},
                          {"deadline", now + (open ? 8000 : -500)},
                          {"serverTime", now},
                          {"ended", false},
                          {"winner", nullptr},
                          {"questionCount", 2}};
        match_->HandleValueChanged(nullptr, {std::nullopt, Value(std::move(node))});
        Frames(1);
    }
    bool Active(const std::string& name) {
        auto* o = engine_->world().Find(name);
        return o && o->ActiveInHierarchy();
    }
    std::vector<std::string> q_;
    std::string id_, me_;
    OnlineGame* match_ = nullptr;
};

TEST_F(MatchRevealTest, TheExplanationFollowsTheAnswerAndGoesWithTheNextQuestion) {
    struct Case {
        const char* what;
        Value letter;
        bool switchOn;
        bool shownAtOnce;
        bool why;  // "De ce?" offered
    };
    const Case cases[] = {
        {"wrong answer", "B", true, true, false},
        {"no answer", nullptr, true, true, false},
        {"right answer", "A", true, false, true},
        {"wrong answer, switch off", "B", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrefUtils::SetExplanations(*engine_, c.switchOn ? 1 : 0);
        Node(0, true, nullptr);
        EXPECT_FALSE(Active("reportButton"));
        EXPECT_FALSE(Active("ExplanationPanel"));
        Node(0, false, c.letter);
        EXPECT_TRUE(Active("reportButton"));
        EXPECT_EQ(Active("ExplanationPanel"), c.shownAtOnce);
        EXPECT_EQ(Active("DeCe"), c.why);
        if (c.why) {
            Tap("DeCe");
            EXPECT_TRUE(Active("ExplanationPanel"));
        }
        if (Active("ExplanationPanel")) {
            EXPECT_EQ(Text("explanationLabel"), "Pentru că m0 a e răspunsul din manual.");
        }
        // The server opens the next question: the reveal's tools go.
        Node(1, true, nullptr);
        EXPECT_FALSE(Active("ExplanationPanel"));
        EXPECT_FALSE(Active("reportButton"));
        EXPECT_FALSE(Active("DeCe"));
        ASSERT_TRUE(engine_->scenes().LoadNow(Constants::SCENE_ONLINE_GAME));
        Frames(1);
        match_ = Get<OnlineGame>("OnlineGameScreen");
    }
}

TEST_F(MatchRevealTest, TheRightAnswerAndAWrongPickCarryTheirMarksNotOnlyTheirColour) {
    struct Case {
        const char* what;
        Value letter;
        const char* marks;  // A, B, C, D: 'v' ✓, 'x' ✗, '.' none
    };
    const Case cases[] = {
        {"right answer", "A", "v..."},
        {"wrong pick", "C", "v.x."},
        {"no answer", nullptr, "v..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Node(0, true, nullptr);
        EXPECT_TRUE(Active("CountdownDisc")) << "an open question shows its count";
        Node(0, false, c.letter);
        EXPECT_FALSE(Active("CountdownDisc")) << "no empty disc on the reveal";
        for (int i = 0; i < 4; ++i) {
            const std::string mark = std::string("Mark") + static_cast<char>('A' + i);
            const char want = c.marks[i];
            EXPECT_EQ(Text(mark), want == 'v' ? "✓" : want == 'x' ? "✗" : "") << mark;
        }
        Node(1, true, nullptr);
        for (const char* mark : {"MarkA", "MarkB", "MarkC", "MarkD"})
            EXPECT_EQ(Text(mark), "") << mark << " left over on the next question";
        ASSERT_TRUE(engine_->scenes().LoadNow(Constants::SCENE_ONLINE_GAME));
        Frames(1);
        match_ = Get<OnlineGame>("OnlineGameScreen");
    }
}

TEST_F(MatchRevealTest, TheReportCardNamesTheClosedQuestionAndStopsThisScreensTime) {
    Node(0, false, "A");
    Tap("reportButton");
    ASSERT_TRUE(Active("ReportPanel"));
    EXPECT_EQ(Get<ReportCard>("ReportPanel")->questionId(), id_);
    EXPECT_EQ(engine_->timeScale(), 0);
    Tap("CancelReport");
    EXPECT_FALSE(Active("ReportPanel"));
    EXPECT_EQ(engine_->timeScale(), 1);
    // A question of the match that the local bank does not hold: reported by its id, no
    // explanation to show.
    Node(1, false, "B");
    EXPECT_FALSE(Active("ExplanationPanel"));
    Tap("reportButton");
    EXPECT_EQ(Get<ReportCard>("ReportPanel")->questionId(), "0000000000aa");
}

}  // namespace
}  // namespace quizdor
