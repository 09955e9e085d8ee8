// What the round offers on the reveal: the explanation (after a wrong answer, or on
// "De ce?"), the report card that stops game time and keeps its report on disk, the
// answer's analytics event, and the questions the server has quarantined left out.
#include "bank/question_id.h"
#include "core/constants.h"
#include "core/pref_utils.h"
#include "core/session_data.h"
#include "engine/log.h"
#include "engine/widgets/button.h"
#include "engine/widgets/input_field.h"
#include "net/quarantine_list.h"
#include "net/report_outbox.h"
#include "quiz/joc.h"
#include "shell/report_card.h"
#include "tests/support/game_fixture.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>

namespace {

using quizdor::joc;
using quizdor::PrefUtils;
using quizdor::test::Bank;
using quizdor::test::Q;
using json = nlohmann::json;

// Builds the id from the category, the text and the four answers, so a test can name a question in
// the explanations or the quarantine list before the engine has loaded it. Changing any of these
// in a test's bank means computing the id again.
std::string IdOf(const std::vector<std::string>& q, const std::string& category = "Geografie") {
    return quizdor::text::QuestionId(category, q[0], {q[1], q[2], q[3], q[4]});
}

// Base of the reveal's tests. SetUp writes the bank and its explanations, Play starts the engine
// and the round, and Answer confirms without waiting, so a test can look at the reveal while it is
// still running and move time on itself.
class RevealTest : public quizdor::test::GameTest {
  protected:
    // Four Geografie questions right at A; the first two explained.
    void SetUp() override {
        // The base goes first, as the lines below write under its dataRoot_.
        GameTest::SetUp();
        qs_ = {Q("g0", "A"), Q("g1", "A"), Q("g2", "A"), Q("g3", "A")};
        WriteCategory("Geografie", Bank(qs_));
        std::filesystem::create_directories(dataRoot_ / "explanations");
        // An entry is the id, a space and the text, with a blank line between entries. g2 and g3
        // are left out on purpose: they are the questions without an explanation.
        std::ofstream(dataRoot_ / "explanations" / "Geografie.txt")
            << "# Geografie\n"
            << IdOf(qs_[0]) << " Pentru că g0 a e singura care se potrivește.\n\n"
            << IdOf(qs_[1]) << " Pentru că g1 a, iar g1 b doar pare.\n";
    }
    // The round over Geografie alone, with the report outbox (no server) installed.
    void Play(const std::function<void()>& before = {}) {
        quizdor::test::InstallCountingAds();  // an interstitial card would stop game time
        StartEngine("meniu", [](quizdor::eng::PreferenceStore& p) {
            // Consent is given here so that answers are recorded as events; a test that wants it
            // declined overrides it through `before`.
            p.SetInt(quizdor::Constants::PREF_GDPR_POPUP_SHOWN, 1);
            p.SetInt(quizdor::Constants::PREF_ANALYTICS_CONSENT, 1);
        });
        engine_->Provide(std::make_unique<quizdor::net::ReportOutbox>(
            engine_->services().dataFolder() / quizdor::net::ReportOutbox::kFileName, nullptr));
        // Runs when the engine and the outbox exist but the round has not loaded, so a preference
        // or a quarantine list set here holds from the first question on.
        if (before) before();
        engine_->prefs().SetInt("NR", 1);
        engine_->prefs().SetInt("CATEG0", quizdor::kGeografie);
        ASSERT_TRUE(engine_->scenes().LoadNow("joc"));
        round_ = Get<joc>("Round");
        ASSERT_NE(round_, nullptr);
        // Throws away the events of starting up, so a test sees only what its own steps send.
        engine_->services().TakeAnalyticsEvents();
    }
    // An object that does not exist counts as inactive, so a caller need not tell a hidden panel
    // from one that was not built.
    bool Active(const std::string& name) {
        auto* o = engine_->world().Find(name);
        return o && o->ActiveInHierarchy();
    }
    void Answer(const std::string& letter) {
        Tap(letter);
        Tap("SpriteRaspunsFinal");
    }
    std::vector<std::vector<std::string>> qs_;
    joc* round_ = nullptr;
};

TEST_F(RevealTest, EveryQuestionKnowsItsIdAndItsExplanation) {
    StartEngine();
    const auto& list = quizdor::SessionData::Instance(*engine_).GetQuestions("Geografie");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0]->id, IdOf(qs_[0]));
    EXPECT_EQ(list[1]->explanation, "Pentru că g1 a, iar g1 b doar pare.");
    EXPECT_EQ(list[2]->explanation, "") << "a question the sidecar leaves out has none";
    // A category without a bank gives an empty list, not an error.
    EXPECT_TRUE(quizdor::SessionData::Instance(*engine_).GetQuestions("Istorie").empty());
    // A match names its questions by id: the same records.
    EXPECT_EQ(quizdor::SessionData::Instance(*engine_).FindById(IdOf(qs_[1])), list[1]);
    EXPECT_EQ(quizdor::SessionData::Instance(*engine_).FindById("000000000000"), nullptr);
}

TEST_F(RevealTest, TheExplanationShowsAfterAWrongAnswerOrOnDemandAndHoldsTheReveal) {
    struct Case {
        const char* what;
        bool switchOn;
        bool right;
        bool askWhy;
        bool explainedQuestion;
        bool shown;
    };
    const Case cases[] = {
        {"wrong answer", true, false, false, true, true},
        {"right answer, unasked", true, true, false, true, false},
        {"right answer, De ce?", true, true, true, true, true},
        {"wrong answer, switch off", false, false, false, true, false},
        {"wrong answer, no explanation", true, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Play([&] { PrefUtils::SetExplanations(*engine_, c.switchOn ? 1 : 0); });
        // The question to answer: one with or without an explanation.
        for (int i = 0; i < 4 && round_->current() &&
                        round_->current()->explanation.empty() == c.explainedQuestion;
             ++i) {
            // The loop goes on while the question is of the wrong kind: no explanation where one
            // is wanted, or one where none is. Two of the four questions are of each kind, so two
            // passes at most reach a match.
            Tap("Sprite_pass");
            Seconds(4.5);  // the pass's reveal, then the answers back in view: Pas takes presses
        }
        ASSERT_TRUE(round_->current());
        const std::string id = round_->current()->id;
        // Drawing a question takes it out of the pool, so the pool's size tells whether the reveal
        // has moved on.
        const size_t left = round_->questions.size();
        Answer(c.right ? "A" : "B");
        EXPECT_TRUE(Active("reportButton")) << "the reveal offers a report";
        // The button is offered only where an explanation exists and is not on view already: a
        // wrong answer opens the panel by itself, and the switch turns both off.
        EXPECT_EQ(Active("DeCe"), c.switchOn && c.explainedQuestion && c.right);
        if (c.askWhy) Tap("DeCe");
        EXPECT_EQ(Active("ExplanationPanel"), c.shown);
        if (c.shown) {
            EXPECT_EQ(Text("explanationLabel"), round_->current()->explanation);
            EXPECT_FALSE(Active("DeCe"));
        }
        // A right answer's reveal draws the next question after 1.75 s of blinking and
        // the answers folding away; an explanation on view holds it until closed.
        Seconds(3);
        EXPECT_EQ(round_->questions.size(), c.shown ? left : left - 1);
        if (c.shown) {
            EXPECT_EQ(round_->current()->id, id);
            Tap("CloseExplanation");
            // One second is less than the 1.75 s of blinking, so closing the panel has to resume
            // the held reveal, not start it over.
            Seconds(1);
            EXPECT_EQ(round_->questions.size(), left - 1);
        }
        EXPECT_FALSE(Active("ExplanationPanel"));
        EXPECT_FALSE(Active("reportButton")) << "the next question has no report button";
        engine_.reset();
    }
}

TEST_F(RevealTest, TheReportCardStopsGameTimeAndItsReportWaitsOnDisk) {
    Play();
    const std::string id = round_->current()->id;
    Answer("A");
    EXPECT_FALSE(Active("ReportPanel"));
    Tap("reportButton");
    ASSERT_TRUE(Active("ReportPanel"));
    auto* card = Get<quizdor::ReportCard>("ReportPanel");
    EXPECT_EQ(card->questionId(), id);
    const double t0 = engine_->clock().now();
    const size_t left = round_->questions.size();
    // Longer than a whole reveal, so both the clock and the pool would have moved if the card did
    // not hold them.
    Seconds(5);
    EXPECT_EQ(engine_->clock().now(), t0) << "game time waits while the card is up";
    EXPECT_EQ(round_->questions.size(), left) << "the reveal waits too";
    // A reason first; then the text (cut at 300 characters, the counter in view).
    EXPECT_FALSE(Get<quizdor::eng::Button>("SendReport")->isEnabled);
    // The second reason has to clear the first, so the report carries a single number.
    Tap("reportReason1");
    Tap("reportReason3");
    EXPECT_FALSE(Get<quizdor::eng::Toggle>("reportReason1")->isOn()) << "one reason at a time";
    EXPECT_TRUE(Get<quizdor::eng::Toggle>("reportReason3")->isOn());
    // 301 characters in 303 bytes. The cut keeps the ă as the 300th character and drops the î; a
    // limit in bytes would split the ă in half.
    Get<quizdor::eng::InputField>("reportText")->SetText(std::string(299, 'x') + "ăî");
    Frames(1);
    EXPECT_EQ(Text("reportTextCount"), "300/300");
    Tap("SendReport");
    Frames(2);
    EXPECT_NE(Text("reportMessage").find(quizdor::ReportCard::kThanks), std::string::npos);
    auto doc = json::parse(
        std::ifstream(engine_->services().dataFolder() / quizdor::net::ReportOutbox::kFileName));
    // The file holds one entry, with the reason stored as the number of the chosen toggle and the
    // text as it was cut. With no server given to the outbox, the report has to stay in the file.
    EXPECT_EQ(doc, json::parse(R"([{"questionId":")" + id + R"(","reason":3,"text":")" +
                               std::string(299, 'x') + R"(ă"}])"));
    Tap("CloseReport");
    EXPECT_FALSE(Active("ReportPanel"));
    Seconds(3);
    EXPECT_GT(engine_->clock().now(), t0);
    // The pool shrinks only now: the reveal picks up where the card stopped it.
    EXPECT_EQ(round_->questions.size(), left - 1) << "the reveal goes on";
}

TEST_F(RevealTest, TheBackKeyOrRenuntaCloseTheCardAndSendNothing) {
    Play();
    Answer("A");
    // Both ways are tried within one reveal, so the first close also has to leave the report
    // button in working order.
    for (int way = 0; way < 2; ++way) {
        Tap("reportButton");
        ASSERT_TRUE(Active("ReportPanel"));
        // With a reason chosen the report could be sent, so the empty outbox at the end shows that
        // closing the card is what discards it.
        Tap("reportReason0");
        if (way == 0)
            Back();
        else
            Tap("CancelReport");
        EXPECT_FALSE(Active("ReportPanel")) << way;
        EXPECT_EQ(engine_->scenes().current(), "joc") << "the back key only closed the card";
        // A time scale left at 0 would freeze the round after the card is gone.
        EXPECT_EQ(engine_->timeScale(), 1);
    }
    EXPECT_TRUE(engine_->Provided<quizdor::net::ReportOutbox>()->Waiting().empty());
}

TEST_F(RevealTest, EveryAnswerIsAnAnalyticsEventWithItsLifeline) {
    Play();
    struct Step {
        const char* action;  // "A"/"B": answer; "pas": pass; "5050A": fifty-fifty, then A
        const char* outcome;
        const char* lifeline;
    };
    // The order matters. A right answer leaves the fifty-fifty used for the round, yet the third
    // step has to report "none": the event names the help taken on this question, not earlier. A
    // pass counts as an outcome, not as a lifeline.
    const Step steps[] = {{"A", "right", "none"},
                          {"5050A", "right", "fifty"},
                          {"B", "wrong", "none"},
                          {"pas", "pass", "none"}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(s.action);
        ASSERT_TRUE(round_->current());
        const std::string id = round_->current()->id;
        engine_->services().TakeAnalyticsEvents();
        Seconds(2);
        const std::string a = s.action;
        if (a == "pas") {
            Tap("Sprite_pass");
        } else {
            if (a == "5050A") Tap("Sprite_fifty");
            // The last character is the letter in both forms: "A" gives A and "5050A" gives A.
            Answer(a.substr(a.size() - 1));
        }
        std::vector<quizdor::eng::Services::AnalyticsEvent> answers;
        for (auto& e : engine_->services().TakeAnalyticsEvents())
            if (e.name == "answer") answers.push_back(e);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].parameter, id);
        // "<outcome>;<seconds>;<lifeline>"
        const std::string& v = answers[0].value;
        // The first and the last semicolon differ only when there are at least two; with none,
        // both are npos. The assert therefore stops a malformed value before substr cuts it up.
        const auto semi1 = v.find(';'), semi2 = v.rfind(';');
        ASSERT_NE(semi1, semi2) << v;
        EXPECT_EQ(v.substr(0, semi1), s.outcome);
        EXPECT_EQ(v.substr(semi2 + 1), s.lifeline);
        // The first question's answers are in view from the start; a later one's come
        // back about 3.6 s into the reveal before it, which ran 5 s before these 2.
        const double seconds = std::stod(v.substr(semi1 + 1, semi2 - semi1 - 1));
        // The first question has been in view for exactly the 2 s above. For a later one, 5 - 3.6
        // + 2 gives about 3.4 s, and the range allows a tenth either way.
        if (i == 0)
            EXPECT_EQ(v.substr(semi1 + 1, semi2 - semi1 - 1), "2.0");
        else
            EXPECT_TRUE(seconds >= 3.3 && seconds <= 3.5) << v;
        // A wrong answer to an explained question opens the panel, which would hold the reveal;
        // closing it at once lets the 5 s below run as they do for the other steps.
        if (round_->explanationOpen()) Tap("CloseExplanation");
        Seconds(5);
    }
}

TEST_F(RevealTest, ADeclinedConsentSendsNoAnswerEvents) {
    // Play has stored consent as given by then, so this has to come after it and before the round
    // loads.
    Play([this] { PrefUtils::SetAnalyticsConsent(*engine_, 0); });
    Answer("A");
    for (auto& e : engine_->services().TakeAnalyticsEvents()) EXPECT_NE(e.name, "answer");
}

TEST_F(RevealTest, TheRoundSkipsQuarantinedQuestions) {
    // The cached list at start, and a list that arrives while the round runs.
    for (bool late : {false, true}) {
        SCOPED_TRACE(late ? "list arrives during the round" : "cached list");
        // The flag becomes 0 or 1 in the name, so each pass reads its own file.
        const auto cache = dataRoot_ / ("quarantine-" + std::to_string(late) + ".json");
        std::ofstream(cache) << json({{"etag", "\"1\""}, {"ids", {IdOf(qs_[1])}}}).dump();
        auto install = [&] {
            engine_->Provide(std::make_unique<quizdor::net::QuarantineList>(cache));
        };
        if (late) {
            Play();
            // A visit whose first question is another one.
            for (int i = 0; i < 10 && round_->current()->id == IdOf(qs_[1]); ++i) {
                ASSERT_TRUE(engine_->scenes().LoadNow("joc"));
                // The old component goes with its scene, so the pointer has to be fetched again
                // after each load.
                round_ = Get<joc>("Round");
            }
            bool pooled = false;
            for (auto& q : round_->questions) pooled = pooled || q->id == IdOf(qs_[1]);
            // Without this the late case could pass for the wrong reason: a question that was not
            // in the pool would not be shown anyway.
            ASSERT_TRUE(pooled) << "still to come, not quarantined yet";
            install();
        } else {
            Play(install);
        }
        std::set<std::string> shown;
        // Three questions remain to be shown, so the round should run dry before the fifth pass;
        // the limit keeps a pool that does not empty from looping for good.
        for (int i = 0; i < 5 && round_->current(); ++i) {
            shown.insert(round_->current()->id);
            Tap("Sprite_pass");
            Seconds(4.5);  // the pass's reveal, then the answers back in view: Pas takes presses
        }
        // In the late case the pool was built before the list arrived, so filtering at the start
        // of the round is not enough.
        EXPECT_FALSE(shown.count(IdOf(qs_[1])));
        EXPECT_EQ(Text("labelEnunt"), joc::kPoolEmptyMessage) << "the rest were all shown";
        engine_.reset();
    }
}

TEST_F(RevealTest, WhileTheNextAnswersAreOutOfViewTheLifelinesAndTheFinalAnswerLookDisabled) {
    Play([this] { PrefUtils::SetExplanations(*engine_, 0); });
    const std::string first = round_->current()->id;
    Answer("A");
    // One digit per button, in the order fifty-fifty, pass, final answer; 1 means it takes
    // presses.
    const auto state = [&] {
        std::string s;
        for (const char* b : {"Sprite_fifty", "Sprite_pass", "SpriteRaspunsFinal"})
            s += Get<quizdor::eng::Button>(b)->isEnabled ? '1' : '0';
        return s;
    };
    // Frame by frame through the reveal: once the next question is drawn, the three stay
    // disabled while its answers are hidden or growing, then all take presses again.
    bool sawNext = false, sawDisabled = false;
    for (int frame = 0; frame < 6 * 60; ++frame) {
        Frames(1);
        // Skips the frames in which the answered question is still the current one, as the rule
        // concerns the next one.
        if (!round_->current() || round_->current()->id == first) continue;
        sawNext = true;
        const float scale = engine_->world().Find("A")->scale;
        // Only frames with A scaled to almost nothing are judged; while it grows back the state is
        // not checked.
        if (scale < 0.01f) {
            EXPECT_EQ(state(), "000") << "frame " << frame << ": answers out of view";
            sawDisabled = true;
        }
    }
    // The checks in the loop depend on conditions, so these two flags prove that the next question
    // came and that at least one hidden frame was looked at.
    EXPECT_TRUE(sawNext);
    EXPECT_TRUE(sawDisabled);
    EXPECT_EQ(state(), "111") << "the answers are back: everything takes presses";
    Tap("Sprite_fifty");
    int disabled = 0;
    for (const char* a : {"A", "B", "C", "D"}) disabled += !Get<quizdor::eng::Button>(a)->isEnabled;
    EXPECT_EQ(disabled, 2) << "50:50 works once the answers are in view";
}

}  // namespace
