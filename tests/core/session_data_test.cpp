#include "core/session_data.h"

#include "engine/log.h"
#include "tests/support/game_fixture.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <set>

namespace {

using quizdor::test::Bank;
using quizdor::test::Q;

TEST(ParseCategory, CutsAtEveryLineFeedAndKeepsLinesAsTheyAre) {
    size_t lines = 0;
    auto two = quizdor::ParseCategory("Film", Bank({Q("x"), Q("y")}), lines);
    EXPECT_EQ(lines, 12u);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1]->questionText, "Întrebarea y?");
    EXPECT_EQ(two[1]->categoryName, "Film");

    auto raw = quizdor::ParseCategory("Film", " Q \r\n\nb\nc\nd\nA", lines);
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0]->questionText, " Q \r") << "nothing is trimmed; a carriage return stays";
    EXPECT_EQ(raw[0]->answerA, "") << "an empty line is an empty answer";

    auto trailing = quizdor::ParseCategory("Film", Bank({Q("x")}) + "\n", lines);
    EXPECT_EQ(lines, 7u) << "a final line feed adds an empty line";
    EXPECT_EQ(trailing.size(), 1u);
}

class BankTest : public quizdor::test::GameTest {};

TEST_F(BankTest, LoadsAllCategoriesOnceAndServesTheSameLists) {
    WriteCategory("Artă", Bank({Q("a1"), Q("a2")}));
    WriteCategory("Știință", Bank({Q("s1")}));
    WriteCategory("Film", Bank({Q("f1"), Q("f2"), Q("f3")}));
    StartEngine();
    auto& bank = quizdor::SessionData::Instance(*engine_);
    const auto& film = bank.GetQuestions("Film");
    EXPECT_EQ(film.size(), 3u);
    // Once loaded, the files are never read again.
    std::filesystem::remove_all(dataRoot_ / "questions");
    EXPECT_EQ(&bank.GetQuestions("Film"), &film);
    EXPECT_EQ(bank.GetQuestions("Artă").size(), 2u) << "every category came in the first load";
    auto all = bank.GetQuestions(std::nullopt);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all.front()->categoryName, "Artă");
    EXPECT_EQ(all.back()->categoryName, "Știință");
    EXPECT_EQ(all[2].get(), film[0].get()) << "records are shared, not copied";
}

TEST_F(BankTest, BadCategoryFilesKeepTheirCompleteRecordsAndWarn) {
    auto partial = Bank({Q("c1"), Q("c2")}) + "\nhalf a question\nA";
    WriteCategory("Chimie", partial);
    StartEngine();
    auto& bank = quizdor::SessionData::Instance(*engine_);
    EXPECT_EQ(bank.GetQuestions("Chimie").size(), 2u);
    EXPECT_TRUE(bank.GetQuestions("Sport").empty());
    bool countWarned = false, missingWarned = false;
    for (auto& l : quizdor::eng::log::All()) {
        countWarned = countWarned || (l.find("Chimie.txt has 14 lines") != std::string::npos);
        missingWarned = missingWarned || (l.find("Sport.txt is missing") != std::string::npos);
    }
    EXPECT_TRUE(countWarned);
    EXPECT_TRUE(missingWarned);
}

TEST_F(BankTest, OnlineQuestionSetsFollowTheDrawRules) {
    WriteCategory("Biologie", Bank({Q("only")}));
    WriteCategory("Calculatoare", Bank({Q("first"), Q("last")}));
    for (const std::string name : quizdor::CategoryNames())
        if (name != "Biologie" && name != "Calculatoare")
            WriteCategory(name, Bank({Q(name + "1"), Q(name + "2")}));
    StartEngine();
    auto& bank = quizdor::SessionData::Instance(*engine_);

    auto one = bank.CreateQuestionsForCategory("Biologie");
    ASSERT_EQ(one.size(), 20u);
    for (auto& q : one) EXPECT_EQ(q.get(), bank.GetQuestions("Biologie")[0].get());

    // The last question of a category is never drawn for a one-category game.
    for (int round = 0; round < 5; ++round)
        for (auto& q : bank.CreateQuestionsForCategory("Calculatoare"))
            EXPECT_EQ(q->questionText, "Întrebarea first?");

    for (const char* all : {"Toate", "", "Nu e categorie"}) {
        auto mixed = bank.CreateQuestionsForCategory(all);
        ASSERT_EQ(mixed.size(), 20u);
        std::vector<std::string> expected = bank.categoryNames;
        expected.insert(expected.end(), {"Artă", "Biologie", "Calculatoare"});
        for (size_t i = 0; i < 20; ++i)
            EXPECT_EQ(mixed[i]->categoryName, expected[i]) << all << " #" << i;
    }

    auto json = nlohmann::ordered_json::parse(quizdor::QuestionsToJson(one));
    ASSERT_EQ(json.size(), 20u);
    std::vector<std::string> keys;
    for (auto& [k, v] : json[0].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"categoryName", "questionText", "answerA", "answerB",
                                              "answerC", "answerD", "correctAnswer"}));
    const std::string text = quizdor::QuestionsToJson(one);
    EXPECT_EQ(text, json.dump()) << "no whitespace outside the texts";
}

TEST_F(BankTest, AnEmptyCategoryGivesNoOnlineSetInsteadOfHanging) {
    StartEngine();
    EXPECT_TRUE(
        quizdor::SessionData::Instance(*engine_).CreateQuestionsForCategory("Religie").empty());
    EXPECT_TRUE(
        quizdor::SessionData::Instance(*engine_).CreateQuestionsForCategory("Toate").empty());
}

}  // namespace

namespace {

// The explanations sidecar as the game reads it: good lines kept, every bad one named
// by file and line in the log and skipped.
TEST(ParseExplanations, KeepsGoodLinesAndNamesEveryBadOneByItsLine) {
    const std::string text =
        "# Geografie\n"                                     // 1: comment
        "0123456789ab Dunărea se varsă în Marea Neagră.\n"  // 2
        "\n"                                                // 3: blank
        "0123456789AB Litere mari în id.\n"                 // 4: bad id
        "abcdefabcdef\n"                                    // 5: no sentence
        "abcdefabcdef   \r\n"                               // 6: only spaces
        "0123456789ab Din nou același id.\n"                // 7: duplicate
        "fedcba987654 Cu CRLF la capăt.\r\n"                // 8
        "aaaaaaaaaaaa \xC3\x28 rupt\n"                      // 9: bad UTF-8
        "bbbbbbbbbbbb  Două spații.";                       // 10: kept, spaces trimmed
    quizdor::eng::log::ClearAll();
    const auto got = quizdor::ParseExplanations(text, "Geografie.txt");
    std::map<std::string, std::string> texts;
    for (const auto& [id, e] : got) texts[id] = e.text;
    EXPECT_EQ(texts, (std::map<std::string, std::string>{
                         {"0123456789ab", "Dunărea se varsă în Marea Neagră."},
                         {"fedcba987654", "Cu CRLF la capăt."},
                         {"bbbbbbbbbbbb", "Două spații."}}));
    EXPECT_EQ(got.at("fedcba987654").line, 8u);
    std::vector<std::string> named;
    for (const auto& line : quizdor::eng::log::All())
        for (const char* where : {"Geografie.txt:4:", "Geografie.txt:5:", "Geografie.txt:6:",
                                  "Geografie.txt:7:", "Geografie.txt:9:"})
            if (line.find(where) != std::string::npos) named.push_back(where);
    EXPECT_EQ(named.size(), 5u);
    for (const auto& line : quizdor::eng::log::All())
        for (const char* good : {":1:", ":2:", ":3:", ":8:", ":10:"})
            EXPECT_EQ(line.find(std::string("Geografie.txt") + good), std::string::npos) << line;
}

class ExplanationsTest : public quizdor::test::GameTest {};

TEST_F(ExplanationsTest, ASidecarNamingNoQuestionIsReportedAndAMissingOneIsNoError) {
    WriteCategory("Film", Bank({Q("f1")}));
    WriteCategory("Sport", Bank({Q("s1")}));
    std::filesystem::create_directories(dataRoot_ / "explanations");
    std::ofstream(dataRoot_ / "explanations" / "Film.txt") << "0123456789ab Nicio întrebare.\n";
    StartEngine();
    auto& bank = quizdor::SessionData::Instance(*engine_);
    EXPECT_EQ(bank.GetQuestions("Film")[0]->explanation, "");
    EXPECT_EQ(bank.GetQuestions("Sport")[0]->explanation, "") << "no sidecar for Sport";
    bool named = false, sportMentioned = false;
    for (const auto& line : quizdor::eng::log::All()) {
        named = named || (line.find("Film.txt:1: no question of Film") != std::string::npos);
        sportMentioned = sportMentioned || line.find("explanations/Sport") != std::string::npos;
    }
    EXPECT_TRUE(named);
    EXPECT_FALSE(sportMentioned);
}

}  // namespace
