// The stable question id: what changes it, what does not, and that it stays the same
// from one build to the next (stored reports, statistics and explanations name it).
#include "bank/question_id.h"

#include "tests/tools/bank_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace quizdor::lint::testing {
namespace {

using text::IsQuestionId;
using text::QuestionId;

const std::array<std::string_view, 4> kAnswers = {"Cluj", "Sibiu", "Alba Iulia", "Brașov"};
constexpr std::string_view kQuestion =
    "În ce oraș a fost proclamată, la 1 decembrie 1918, unirea Transilvaniei cu România?";

TEST(QuestionId, IsPinnedAcrossBuilds) {
    // A change of the hash or of the fold renames every question: reports, statistics and
    // explanations stored under the old ids would no longer find their questions.
    EXPECT_EQ(QuestionId("Istorie", kQuestion, kAnswers), "ac971fbdd6d1");
    EXPECT_TRUE(IsQuestionId(QuestionId("Istorie", kQuestion, kAnswers)));
}

TEST(QuestionId, IgnoresCaseDiacriticsPunctuationAndSpacing) {
    const std::string id = QuestionId("Istorie", kQuestion, kAnswers);
    EXPECT_EQ(QuestionId("ISTORIE",
                         "  in ce ORAS a fost proclamata la 1 decembrie 1918 unirea "
                         "transilvaniei cu romania ",
                         {"cluj", "SIBIU", "Alba-Iulia", "Brasov!"}),
              id);
}

TEST(QuestionId, ChangesWithEveryPartThatMakesTheQuestion) {
    const std::string id = QuestionId("Istorie", kQuestion, kAnswers);
    const std::array<std::string_view, 4> reordered = {"Sibiu", "Cluj", "Alba Iulia", "Brașov"};
    const std::array<std::string_view, 4> otherAnswer = {"Cluj", "Sibiu", "Alba Iulia", "Arad"};
    // Words moved between the question and an answer must not meet.
    const std::array<std::string_view, 4> shifted = {"Cluj Sibiu", "", "Alba Iulia", "Brașov"};
    const std::set<std::string> ids = {
        id,
        QuestionId("Geografie", kQuestion, kAnswers),
        QuestionId("Istorie", "În ce oraș a fost proclamată unirea?", kAnswers),
        QuestionId("Istorie", kQuestion, reordered),
        QuestionId("Istorie", kQuestion, otherAnswer),
        QuestionId("Istorie", kQuestion, shifted),
    };
    EXPECT_EQ(ids.size(), 6u);
}

TEST(QuestionId, ShapeCheck) {
    for (const auto* good : {"0123456789ab", "ffffffffffff"}) EXPECT_TRUE(IsQuestionId(good));
    for (const auto* bad :
         {"", "0123456789a", "0123456789abc", "0123456789AB", "0123456789ag", "01234 6789ab"})
        EXPECT_FALSE(IsQuestionId(bad)) << bad;
}

TEST(QuestionId, LinterListsEveryQuestionByIdAndRefusesTwoWithOne) {
    BankFixture bank;
    bank.Write();
    const auto listed = IdentifyQuestions(bank.folder());
    ASSERT_EQ(listed.size(), 68u);
    EXPECT_EQ(listed[0].category, "Artă");
    EXPECT_EQ(listed[1].index, 1);
    EXPECT_EQ(listed[1].line, 7);
    std::set<std::string> ids;
    for (const auto& q : listed) ids.insert(q.id);
    EXPECT_EQ(ids.size(), listed.size());

    // The same question and answers, spelt differently, twice in one file.
    auto& film = bank.Lines("Film");
    std::vector<std::string> copy(film.begin(), film.begin() + 6);
    copy[0] = "  " + copy[0] + " ";
    film.insert(film.end(), copy.begin(), copy.end());
    const Report report = bank.Run();
    const auto faults = FoundIn(report);
    EXPECT_NE(std::find(faults.begin(), faults.end(), Found{"duplicate-id", "Film.txt", 25}),
              faults.end());
}

TEST(QuestionId, MissingFolderIsAUsageError) {
    EXPECT_THROW(IdentifyQuestions("/nonexistent/questions"), UsageError);
}

}  // namespace
}  // namespace quizdor::lint::testing
