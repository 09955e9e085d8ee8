// The game rules, validation and formats, tested without a network.
#include "server/api_error.h"
#include "server/form.h"
#include "server/game_rules.h"
#include "server/secrets.h"
#include "server/store/schema.h"
#include "server/submissions.h"
#include "server/validation.h"
#include "tests/server/test_support.h"

#include <gtest/gtest.h>

namespace quizdor::server {
namespace {

// Turns a refusal into a number that can be compared: the status of the ApiError that f throws, or
// 0 when f returns normally. One EXPECT_EQ can therefore check refusals and successes alike. An
// exception of another type is not caught here, so it fails the calling test instead of passing
// for a status.
int StatusOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ApiError& e) {
        return e.httpStatus();
    }
    return 0;
}

// Gives a match with question 0 already open: p1 creates it at 1000 and p2 fills it at 2000, so
// later times in the tests must follow 2000. No timing is passed to SeatPlayer, so the first
// deadline comes from the default MatchTiming even when a test uses its own timing afterwards.
// Callers may name fewer letters than there are questions when only the first ones matter.
GameRecord StartedGame(const std::vector<std::string>& correct, std::size_t questions = 3) {
    auto game = NewGame("g1", "Sport", "ro", 1000, "p1", "Ana",
                        nlohmann::json::parse(test::QuestionSet(questions, correct)));
    EXPECT_TRUE(SeatPlayer(game, "p2", "Bob", 2000));
    return game;
}

TEST(GameRules, SecondPlayerFillsAndStartsTheGame) {
    auto game = NewGame("g1", "Sport", "ro", 1000, "p1", "Ana",
                        nlohmann::json::parse(test::QuestionSet(20)));
    EXPECT_TRUE(game.waiting);
    EXPECT_FALSE(game.value["started"].get<bool>());
    // Seating someone twice is a quiet false, while a stranger at a full game gets a 409 below, so
    // callers must handle both the return value and the exception.
    EXPECT_FALSE(SeatPlayer(game, "p1", "Ana", 1500))
        << "a player already seated is not seated twice";
    EXPECT_EQ(game.value["players"].size(), 1u);
    EXPECT_EQ(StatusOf([&] { RecordAnswer(game, "p1", "A", 0, 1600); }), 409)
        << "no answers before the game starts";

    EXPECT_TRUE(SeatPlayer(game, "p2", "Bob", 2000));
    EXPECT_FALSE(game.waiting);
    EXPECT_TRUE(game.value["started"].get<bool>());
    EXPECT_EQ(game.value["players"].size(), 2u);
    EXPECT_EQ(StatusOf([&] { SeatPlayer(game, "p3", "Cleo", 2500); }), 409)
        << "a full game takes nobody else";
}

TEST(GameRules, ScoresByTheCorrectAnswerLine) {
    // The correct-answer line names the right letter; a line holding two letters
    // makes both right, and a time-out is never right. Scores count when the
    // question closes, here when the other player times out.
    struct Case {
        std::string correct, letter;
        int score;
    };
    // The comparison is case-sensitive: the line "b" does not make the answer "B" right. "CD"
    // accepts either of its letters.
    const std::vector<Case> cases = {{"A", "A", 1}, {"A", "B", 0},  {"CD", "D", 1}, {"CD", "C", 1},
                                     {"b", "B", 0}, {"B", "-1", 0}, {"D", "D", 1}};
    for (const auto& c : cases) {
        auto game = StartedGame({c.correct});
        // Without a question number the answer goes to whichever question is open. The emote is
        // stored at once with the time of the call, even though the score has to wait.
        RecordAnswer(game, "p1", c.letter, 7, 5000);
        EXPECT_EQ(game.value["players"]["p1"]["score"], 0) << "nothing scores while it is open";
        EXPECT_EQ(game.value["emote"], 7);
        EXPECT_EQ(game.value["emoteDate"], 5000);
        // This is the second of two answers, so it closes the question and p1's score can be read
        // on the next line.
        RecordAnswer(game, "p2", "-1", 0, 5100);
        EXPECT_EQ(game.value["players"]["p1"]["score"], c.score)
            << c.correct << " answered " << c.letter;
        // A time-out that was sent is kept as the text "-1"; a player who sent nothing gets null
        // instead, as the timeline test shows.
        EXPECT_EQ(game.value["players"]["p1"]["answers"], nlohmann::json::array({c.letter}));
        EXPECT_EQ(game.value["players"]["p2"]["score"], 0);
    }
}

// The node as a client sees it must never give away what is still to come: it holds
// the questions opened so far and no other, the open one without its right letter,
// and no letter given to it.
void ExpectNothingHidden(const GameRecord& game, const std::string& when) {
    const auto& v = game.value;
    // The whole node is searched as text, so an upcoming question fails the check wherever it
    // turns up, not only under "questions".
    const auto text = v.dump();
    const auto& all = game.hidden["questions"];
    // "current" counts from 0 and is absent while the game waits: no "current" means 0 opened
    // questions, and current 1 means 2.
    const std::size_t opened = v.contains("current") ? v["current"].get<std::size_t>() + 1 : 0;
    EXPECT_EQ(v["questions"].size(), opened) << when;
    for (std::size_t i = opened; i < all.size(); ++i)
        EXPECT_EQ(text.find(all[i]["questionText"].get<std::string>()), std::string::npos)
            << when << ": upcoming question " << i << " shows";
    // Once a question has closed, its right letter and the players' letters are meant to show, so
    // the remaining checks hold only while it is open.
    if (!v.value("open", false)) return;
    EXPECT_FALSE(v["questions"][opened - 1].contains("correctAnswer")) << when;
    for (const auto& [id, player] : v["players"].items())
        EXPECT_TRUE(player["letter"].is_null()) << when << ": letter of " << id;
}

// Stored in two parts (the hidden questions apart, the node's questions made again
// from them), the game comes back as it was, and the rest holds no question.
void ExpectTwoPartsGiveBack(const GameRecord& game) {
    // The split works on a copy, so the comparisons below are made against a record it cannot have
    // changed.
    GameRecord parted = game;
    const auto parts = SplitStoredGame(parted, true);
    // Stops here before an absent questions part is dereferenced. ASSERT leaves only this helper;
    // the calling test carries on.
    ASSERT_TRUE(parts.questions);
    GameRecord back;
    RestoreGameValue(back, parts.rest);
    RestoreGameQuestions(back, *parts.questions);
    EXPECT_EQ(back.value, game.value);
    EXPECT_EQ(back.hidden, game.hidden);
    EXPECT_EQ(parts.rest.find("questionText"), std::string::npos) << parts.rest;
}

// A match stored by the server before its node held only opened questions: all three
// questions in the node without their letters, the letters apart, question 1 open.
GameRecord MatchStoredByTheOldServer() {
    GameRecord g = StartedGame({"A", "B", "C"});
    auto& v = g.value;
    // This is a copy, so taking the letters out of it leaves g.hidden whole until it is replaced
    // at the end.
    nlohmann::json all = g.hidden["questions"];
    nlohmann::json correct = nlohmann::json::array();
    for (auto& q : all) {
        correct.push_back(q["correctAnswer"]);
        q.erase("correctAnswer");
    }
    all[0]["correctAnswer"] = correct[0];  // question 0 had closed
    v["questions"] = all;
    // The old format lacked these two members. The rules have to cope without them, and the test
    // expects "questionCount" back as 3.
    v.erase("questionCount");
    v.erase("openedAt");
    v["current"] = 1;
    v["open"] = true;
    v["deadline"] = 50000;
    v["players"]["p1"]["answered"] = true;
    // Replacing the whole hidden part also drops its "questions", leaving the letters in "correct"
    // as the only record of the right answers. p1's "B" is still pending for question 1, which
    // agrees with "answered" being true above.
    g.hidden = {{"correct", correct}, {"letters", {{"p1", "B"}}}};
    return g;
}

TEST(MatchRules, AMatchStoredBeforeTheNodeHidUpcomingQuestionsGoesOn) {
    const MatchTiming t{.questionMs = 10000, .graceMs = 1000, .revealMs = 3000};
    // Closed by its deadline, as the clock does after the upgrade.
    GameRecord g = MatchStoredByTheOldServer();
    // 51000 is the stored deadline 50000 plus the grace of 1000, the moment the open question
    // falls due.
    ASSERT_TRUE(AdvanceMatch(g, 51000, t));
    // A reference to the member, not a copy, so the checks after each later call see the updated
    // node.
    auto& v = g.value;
    EXPECT_EQ(v["open"], false);
    EXPECT_EQ(v["players"]["p1"]["score"], 1) << "p1's B was right: the old letters count";
    ASSERT_EQ(v["questions"].size(), 2u) << "question 2 has not opened: it leaves the node";
    EXPECT_EQ(v["questions"][1]["correctAnswer"], "B");
    EXPECT_EQ(v["questionCount"], 3);
    EXPECT_FALSE(g.hidden.contains("correct"));
    // The reveal began at 51000 and lasts 3000, so question 2 opens at 54000.
    ASSERT_TRUE(AdvanceMatch(g, 54000, t));
    EXPECT_EQ(v["current"], 2);
    EXPECT_FALSE(v["questions"][2].contains("correctAnswer")) << "an open question's letter";
    ExpectNothingHidden(g, "after the upgrade");
    ExpectTwoPartsGiveBack(g);

    // Or by an answer that closes the open question.
    GameRecord h = MatchStoredByTheOldServer();
    // p1 is already marked as answered in the stored node, so p2's answer completes the pair and
    // closes question 1 at 40000, well before its deadline.
    RecordAnswer(h, "p2", "B", 0, 40000, 1, t);
    EXPECT_EQ(h.value["open"], false);
    EXPECT_EQ(h.value["players"]["p2"]["score"], 1);
    EXPECT_EQ(h.value["questions"].size(), 2u);
}

TEST(MatchRules, TimelineFromStartToTheWinner) {
    // Only these three times are set; abandonMs keeps its default, which is why the check on the
    // waiting game reads it from t instead of using a number.
    const MatchTiming t{.questionMs = 10000, .graceMs = 1000, .revealMs = 3000};
    auto game = NewGame("g1", "Sport", "ro", 1000, "p1", "Ana",
                        nlohmann::json::parse(test::QuestionSet(3, {"A", "B", "C"})));
    ExpectNothingHidden(game, "waiting");
    EXPECT_TRUE(game.value["questions"].empty()) << "no question shows before it opens";
    EXPECT_EQ(game.value["questionCount"], 3);
    EXPECT_EQ(NextDue(game, t), 1000 + t.abandonMs) << "a waiting game nobody follows ends";
    ASSERT_TRUE(SetConnected(game, "p1", true, 1500));
    EXPECT_FALSE(NextDue(game, t)) << "a waiting game with its creator there has no timer";

    // Filling the game opens question 0 with its deadline.
    ASSERT_TRUE(SeatPlayer(game, "p2", "Bob", 2000, t));
    auto& v = game.value;
    EXPECT_EQ(v["current"], 0);
    EXPECT_EQ(v["open"], true);
    // Opened at 2000 plus 10000 to answer. The deadline the clients see leaves out the grace; only
    // NextDue adds it, giving 13000.
    EXPECT_EQ(v["deadline"], 12000);
    EXPECT_EQ(v["serverTime"], 2000);
    EXPECT_EQ(NextDue(game, t), 13000) << "closes after the grace";
    ExpectNothingHidden(game, "opened");

    // One answer: recorded but not shown; both: the question closes at once.
    RecordAnswer(game, "p1", "A", 0, 3000, 0, t);
    EXPECT_EQ(v["players"]["p1"]["answered"], true);
    EXPECT_EQ(v["players"]["p2"]["answered"], false);
    // The quotes are part of the search, so only a JSON string that is exactly A matches, not a
    // capital A inside a name or a text.
    EXPECT_EQ(v.dump().find("\"A\""), std::string::npos) << "p1's letter shows before the close";
    ExpectNothingHidden(game, "one answer");
    RecordAnswer(game, "p2", "D", 0, 4000, 0, t);
    EXPECT_EQ(v["open"], false);
    EXPECT_EQ(v["questions"][0]["correctAnswer"], "A");
    EXPECT_EQ(v["questions"].size(), 1u) << "question 1 is not in the node before it opens";
    EXPECT_EQ(v["players"]["p1"]["letter"], "A");
    EXPECT_EQ(v["players"]["p2"]["letter"], "D");
    EXPECT_EQ(v["players"]["p1"]["score"], 1);
    EXPECT_EQ(v["players"]["p2"]["score"], 0);
    EXPECT_EQ(v["serverTime"], 4000);
    // Closed at 4000 plus a reveal of 3000. NextDue now follows "nextAt" instead of the deadline.
    EXPECT_EQ(v["nextAt"], 7000);
    EXPECT_EQ(NextDue(game, t), 7000);

    // The reveal lasts its time, then question 1 opens with a fresh deadline.
    EXPECT_FALSE(AdvanceMatch(game, 6999, t));
    EXPECT_TRUE(AdvanceMatch(game, 7000, t));
    EXPECT_EQ(v["current"], 1);
    EXPECT_EQ(v["open"], true);
    EXPECT_EQ(v["deadline"], 17000);
    EXPECT_FALSE(v.contains("nextAt"));
    EXPECT_TRUE(v["players"]["p1"]["letter"].is_null());
    EXPECT_EQ(v["players"]["p1"]["answered"], false);
    ExpectNothingHidden(game, "question 1 open");

    // Question 1 closes by its deadline: an answer within the grace still counts,
    // the silent player gets no letter.
    RecordAnswer(game, "p2", "B", 0, 18000, 1, t);
    EXPECT_FALSE(AdvanceMatch(game, 17999, t));
    EXPECT_TRUE(AdvanceMatch(game, 18000, t));
    EXPECT_EQ(v["open"], false);
    EXPECT_TRUE(v["players"]["p1"]["letter"].is_null());
    // The null keeps the place of the missed question, so an index in "answers" stays the index of
    // the question.
    EXPECT_EQ(v["players"]["p1"]["answers"], nlohmann::json::parse(R"(["A", null])"));
    EXPECT_EQ(v["players"]["p2"]["answers"], nlohmann::json::parse(R"(["D", "B"])"));
    EXPECT_EQ(v["players"]["p2"]["score"], 1);

    // The last question ends the match with its reveal.
    ASSERT_TRUE(AdvanceMatch(game, 21000, t));
    RecordAnswer(game, "p1", "C", 0, 22000, 2, t);
    EXPECT_FALSE(game.ended);
    RecordAnswer(game, "p2", "A", 0, 22500, 2, t);
    // The match ends as the last question closes, without waiting for the reveal to run out. p1
    // was right on questions 0 and 2, p2 only on question 1, hence 2 to 1.
    EXPECT_TRUE(game.ended);
    EXPECT_FALSE(game.waiting);
    EXPECT_EQ(v["ended"], true);
    EXPECT_EQ(v["winner"], "p1");
    EXPECT_EQ(v["players"]["p1"]["score"], 2);
    EXPECT_EQ(v["players"]["p2"]["score"], 1);
    EXPECT_EQ(v["questions"][2]["correctAnswer"], "C");
    // An ended match has no timer, and however late the clock calls, nothing changes any more.
    EXPECT_FALSE(NextDue(game, t));
    EXPECT_FALSE(AdvanceMatch(game, 99999, t));
}

TEST(MatchRules, WinnerOrNoneOnATie) {
    struct Case {
        std::vector<std::string> p1, p2;
        nlohmann::json winner;
    };
    // Right letters: A, B.
    const std::vector<Case> cases = {
        {{"A", "B"}, {"A", "C"}, "p1"},
        {{"-1", "-1"}, {"D", "B"}, "p2"},
        {{"A", "C"}, {"C", "B"}, nullptr},
        {{"-1", "-1"}, {"-1", "-1"}, nullptr},
    };
    for (const auto& c : cases) {
        auto game = StartedGame({"A", "B"}, 2);
        std::int64_t now = 3000;
        for (std::int64_t q = 0; q < 2; ++q) {
            if (q > 0) {
                // The default timing applies here, so the step of 5000 must cover the default
                // reveal. Question 0 closes at 3002 and question 1 is opened at 8002; if the
                // default reveal were longer than 5000, this assertion would fail.
                ASSERT_TRUE(AdvanceMatch(game, now += 5000));
            }
            const auto i = static_cast<std::size_t>(q);
            RecordAnswer(game, "p1", c.p1[i], 0, ++now, q);
            RecordAnswer(game, "p2", c.p2[i], 0, ++now, q);
        }
        EXPECT_TRUE(game.ended);
        EXPECT_EQ(game.value["winner"], c.winner)
            << c.p1[0] << c.p1[1] << "/" << c.p2[0] << c.p2[1];
    }
}

TEST(MatchRules, RefusedAnswersChangeNothing) {
    const MatchTiming t{.questionMs = 10000, .graceMs = 1000, .revealMs = 3000};
    auto fresh = [&] {
        auto game = StartedGame({"A", "B", "C"});  // question 0 opened at 2000, deadline 22000
        RecordAnswer(game, "p1", "A", 0, 2500, 0, t);
        return game;
    };
    // Builds on fresh: p2's answer at 2600 closes question 0, and with a reveal of 3000 nothing is
    // open at 2700, when the cases below try to answer.
    auto revealed = [&] {
        auto game = fresh();
        RecordAnswer(game, "p2", "B", 0, 2600, 0, t);
        return game;
    };
    struct Case {
        std::string what;
        // A factory rather than a finished game, so each case starts from its own untouched match.
        std::function<GameRecord()> make;
        std::string player, letter;
        std::int64_t now;
        std::optional<std::int64_t> question;
        int status;
    };
    const std::vector<Case> cases = {
        {"second answer", fresh, "p1", "B", 3000, 0, 409},
        {"second answer, no number", fresh, "p1", "B", 3000, std::nullopt, 409},
        {"another question", fresh, "p2", "B", 3000, 1, 409},
        {"past deadline and grace", fresh, "p2", "B", 23001, 0, 409},
        {"during the reveal", revealed, "p1", "B", 2700, 1, 409},
        {"replay during the reveal", revealed, "p1", "A", 2700, 0, 409},
        {"not in the game", fresh, "eve", "A", 3000, 0, 403},
    };
    for (const auto& c : cases) {
        auto game = c.make();
        // Both halves are copied before the call, because a refusal must leave neither a trace in
        // the node nor a letter in the hidden part.
        const auto before = game.value;
        const auto hidden = game.hidden;
        // The emote 5 differs from the 0 stored by the earlier answers, so a rule that wrote the
        // emote before refusing would be caught by the comparison below.
        EXPECT_EQ(StatusOf([&] { RecordAnswer(game, c.player, c.letter, 5, c.now, c.question); }),
                  c.status)
            << c.what;
        EXPECT_EQ(game.value, before) << c.what;
        EXPECT_EQ(game.hidden, hidden) << c.what;
    }
    // The deadline 22000 plus the default grace of 1000 gives 23000, which is accepted here, while
    // 23001 is refused in the cases above.
    auto inGrace = fresh();
    EXPECT_EQ(StatusOf([&] { RecordAnswer(inGrace, "p2", "B", 0, 23000, 0); }), 0)
        << "the last millisecond of the grace still counts";
}

TEST(MatchRules, StoredValueKeepsTheHiddenPartOutOfTheNode) {
    auto game = StartedGame({"C"});
    // Leaves question 0 open with p1's letter pending. The letter is not in the node yet, so if
    // storing lost the hidden part, the answer could not be scored after a restore.
    RecordAnswer(game, "p1", "B", 0, 2500);
    const auto text = StoredGameValue(game);
    GameRecord back;
    RestoreGameValue(back, text);
    EXPECT_EQ(back.value, game.value);
    EXPECT_EQ(back.hidden, game.hidden);
    EXPECT_EQ(back.hidden["letters"]["p1"], "B");
    EXPECT_EQ(back.hidden["questions"][0]["correctAnswer"], "C");
    GameRecord plain;
    RestoreGameValue(plain, R"({"players": {}})");
    EXPECT_TRUE(plain.hidden.is_null()) << "a value stored before the hidden part existed";
}

// A change stores only the members its rule names as changed and keeps the text of
// the others: over a whole match, answered and timed out, ended with a winner and with
// a tie, every stored value equals the value serialised afresh. A rule that changes a
// member without naming it fails here.
TEST(MatchRules, NamedChangesStoreWhatAFreshSerialisationStores) {
    const MatchTiming timing{1000, 0, 500};
    struct Step {
        const char* what;
        std::function<bool(GameRecord&, std::int64_t now)> change;
    };
    // Makes a step that answers whichever question is open, as the empty question number allows.
    // The closure copies the two pointers, which stay valid because the callers pass string
    // literals.
    auto answer = [](const char* player, const char* letter) {
        return [=](GameRecord& g, std::int64_t now) {
            RecordAnswer(g, player, letter, 3, now, {}, MatchTiming{1000, 0, 500});
            return true;
        };
    };
    // The clock moves the match on when it is due.
    auto clock = [timing](GameRecord& g, std::int64_t now) {
        // Jumps ahead to the due time when it lies after now. With nothing due the time stays at
        // now, AdvanceMatch returns false and the loop reports a failure.
        return AdvanceMatch(g, std::max(now, NextDue(g, timing).value_or(now)), timing);
    };
    // The same steps give both endings. With A, B, C p1 is right on questions 0 and 2 and p2 on 2,
    // so p1 wins 2 to 1; with A, D, D p1 is right only on question 0 and p2 only on 1, a tie.
    for (const auto& correct :
         {std::vector<std::string>{"A", "B", "C"}, std::vector<std::string>{"A", "D", "D"}}) {
        auto game = StartedGame(correct);
        // The result is dropped on purpose: the call is made so that the steps below have earlier
        // text to reuse. Without it the first step would not exercise the reuse.
        StoredGameValue(game);  // as the store wrote it first
        const std::vector<Step> steps = {
            {"first answer", answer("p1", "A")},
            {"second answer closes", answer("p2", "B")},
            {"next opens", clock},
            {"one answer", answer("p2", "D")},
            {"deadline closes", clock},
            {"last opens", clock},
            {"first of the last", answer("p1", "C")},
            {"the end", answer("p2", "C")},
        };
        std::int64_t now = 3000;
        for (const auto& step : steps) {
            // A clock step may run later than now, so the node's own "serverTime" is taken when it
            // is ahead. Otherwise an answer could carry a time before its question opened.
            now = std::max(now + 10, game.value.value("serverTime", now));
            SCOPED_TRACE(step.what);
            GameRecord fresh;
            if (!step.change(game, now)) {
                ADD_FAILURE() << "nothing was due";
                continue;
            }
            fresh = game;
            // Dropping the kept text and the flag makes this copy serialise every member again,
            // which gives the reference for the comparison below.
            fresh.members.reset();
            fresh.changesNamed = false;
            // Checks that the rule really named its changes; if it had not, the comparison below
            // could succeed without testing any reuse.
            EXPECT_TRUE(game.changesNamed);
            ExpectTwoPartsGiveBack(game);
            EXPECT_EQ(StoredGameValue(game), StoredGameValue(fresh));
        }
        EXPECT_TRUE(game.ended);
    }
}

TEST(GameRules, LobbyEntryCarriesTheKeysTheClientReads) {
    auto game = StartedGame({"A"});
    auto entry = LobbyEntry(game);
    for (const auto* key : {"id", "name", "ended", "maxPlayers", "emote", "emoteDate", "players"}) {
        EXPECT_TRUE(entry.contains(key)) << key;
    }
    EXPECT_TRUE(entry["players"].contains("p1"));
    EXPECT_TRUE(entry["players"].contains("p2"));
    EXPECT_EQ(entry["maxPlayers"], 2);
}

TEST(Validation, GameIds) {
    // Lengths 1 to 64 pass, and only ASCII letters, digits, "-" and "_" are shown as accepted. The
    // last entry gives its length because a string made from the bare literal would stop at the
    // zero byte and become the valid id "a".
    const std::vector<std::pair<std::string, bool>> cases = {
        {"abc", true},
        {"A-b_9", true},
        {std::string(64, 'x'), true},
        {"", false},
        {std::string(65, 'x'), false},
        {"../etc", false},
        {"a/b", false},
        {"a.b", false},
        {"a%2Fb", false},
        {"a b", false},
        {"ă", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& [id, valid] : cases) EXPECT_EQ(IsValidGameId(id), valid) << id;
}

TEST(Validation, Utf8) {
    // Valid UTF-8 needs more than the right byte pattern: besides stray or cut-off bytes, the
    // standard also rules out overlong forms, surrogates and code points above U+10FFFF.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Știință ăîâșț", true}, {"plain", true},         {"\xC3", false},
        {"\xC0\xAF", false},     {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
        {"\xE2\x82\xAC", true},  {"\xFF", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(IsValidUtf8(text), valid) << text;
}

TEST(Validation, QuestionSets) {
    EXPECT_EQ(ParseQuestionSet(test::QuestionSet(20)).size(), 20u);
    EXPECT_EQ(ParseQuestionSet(test::QuestionSet(1)).size(), 1u);
    // Each damaged set starts from a valid one and gets a single defect, so the 400 can be traced
    // to that defect. A number as an answer is refused, not converted to text.
    auto missingAnswer = nlohmann::json::parse(test::QuestionSet(2));
    missingAnswer[1].erase("answerC");
    auto numericAnswer = nlohmann::json::parse(test::QuestionSet(2));
    numericAnswer[0]["answerA"] = 4;
    auto longText = nlohmann::json::parse(test::QuestionSet(1));
    longText[0]["questionText"] = std::string(limits::kQuestionText + 1, 'q');
    const std::vector<std::string> refused = {
        test::QuestionSet(21),
        "[]",
        "{}",
        "not json",
        "[1]",
        missingAnswer.dump(),
        numericAnswer.dump(),
        longText.dump(),
    };
    for (const auto& text : refused)
        EXPECT_EQ(StatusOf([&] { ParseQuestionSet(text); }), 400) << text;
    // Keys beyond the seven are not carried into the game.
    auto extra = nlohmann::json::parse(test::QuestionSet(1));
    extra[0]["secret"] = "x";
    EXPECT_FALSE(ParseQuestionSet(extra.dump())[0].contains("secret"));
}

TEST(Validation, SendAnswerFields) {
    const nlohmann::json good = {
        {"playerId", "p1"}, {"answerLetter", "A"}, {"emote", 3}, {"gameId", "g1"}};
    // The unchanged message has to pass first; otherwise the refusals below would prove nothing
    // about the one key each of them replaces.
    EXPECT_NO_THROW(ParseSendAnswer(good));
    // The emote must be a whole number that fits a signed 32-bit integer. 4294967296 is 2 to the
    // power 32, which would turn into 0 if it were cut to 32 bits before the check, and
    // -2147483649 is one below the lowest value.
    const std::vector<std::pair<const char*, nlohmann::json>> broken = {
        {"answerLetter", "E"},
        {"answerLetter", "a"},
        {"answerLetter", "AB"},
        {"answerLetter", ""},
        {"answerLetter", 1},
        {"emote", "3"},
        {"emote", 1.5},
        {"emote", 4294967296LL},
        {"emote", -2147483649LL},
        {"gameId", "../x"},
        {"gameId", std::string(65, 'g')},
        {"playerId", 7},
        {"playerId", "a/b"},
        {"gameId", nullptr},
    };
    for (const auto& [key, value] : broken) {
        auto data = good;
        data[key] = value;
        EXPECT_EQ(StatusOf([&] { ParseSendAnswer(data); }), 400) << key << " = " << value.dump();
    }
    auto timeout = good;
    timeout["answerLetter"] = "-1";
    // The lowest signed 32-bit value is still allowed, which fixes the edge that the broken list
    // passes by one.
    timeout["emote"] = -2147483648LL;
    EXPECT_NO_THROW(ParseSendAnswer(timeout));
}

TEST(Form, DecodesEscapesAndKeepsTheFirstValue) {
    // "+" becomes a space and %XX a byte, so several escapes in a row can form one UTF-8 letter.
    // Of the two values for "a" the first is kept.
    auto form = DecodeForm("question=Ce+e%3F&category=%C8%98tiin%C8%9B%C4%83&a=1&a=2&empty=&flag");
    EXPECT_EQ(form["question"], "Ce e?");
    EXPECT_EQ(form["category"], "Știință");
    EXPECT_EQ(form["a"], "1");
    EXPECT_EQ(form["empty"], "");
    // A key without "=" still counts as present. count is used because form["flag"] would itself
    // create the key.
    EXPECT_TRUE(form.count("flag"));
    // An escape that is cut short or has a non-hex digit is refused with 400, not passed through
    // as plain text.
    for (const auto* bad : {"a=%", "a=%4", "a=%G1"})
        EXPECT_EQ(StatusOf([&] { DecodeForm(bad); }), 400) << bad;
}

TEST(Submissions, ExportWritesSixLineRecordsPerCategory) {
    std::vector<Submission> queue = {
        {1, 0, "approved", "Sport", "Q1", "a", "b", "c", "d", "A"},
        {2, 0, "pending", "Sport", "Q2", "a", "b", "c", "d", "B"},
        {3, 0, "approved", "Artă", "Q3\nmulti", "a", "b", "c", "d", "C"},
        {4, 0, "approved", "Sport", "Q4", "a", "b", "c", "d", "D"},
        {5, 0, "rejected", "Artă", "Q5", "a", "b", "c", "d", "D"},
    };
    // Only approved entries are exported, so records 2 and 5 are left out. Records 1 and 4 share
    // the Sport file in queue order.
    auto files = ExportApproved(queue);
    ASSERT_EQ(files.size(), 2u);
    // Records are joined by a single newline, with no blank line between them and none after the
    // last.
    EXPECT_EQ(files["Sport"], "Q1\na\nb\nc\nd\nA\nQ4\na\nb\nc\nd\nD");
    // The newline inside the question becomes a space. Left as it was, it would make the record
    // seven lines long and shift every line after it for a reader that counts in sixes.
    EXPECT_EQ(files["Artă"], "Q3 multi\na\nb\nc\nd\nC");
}

TEST(Secrets, DigestsAndTokens) {
    // These are the well-known SHA-256 digests of the two inputs, so the check covers both the
    // algorithm and the lower-case hex form.
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    auto a = NewToken();
    auto b = NewToken();
    // 64 hex digits stand for 32 bytes, and the next check allows lower case only.
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
    auto id = NewGameId();
    EXPECT_EQ(id.size(), 20u);
    // Ids the server makes must pass the same check as ids from clients, or a new game could not
    // be addressed by its own id.
    EXPECT_TRUE(IsValidGameId(id));
}

}  // namespace
}  // namespace quizdor::server
