// Checks over whole files and the whole bank: the file set, counts, letter balance and
// duplicate questions.
#include "tests/tools/bank_fixture.h"
#include "tools/lint/duplicates.h"

#include <gtest/gtest.h>

namespace quizdor::lint::testing {
namespace {

TEST(Files, MissingAndMisnamedCategoryFiles) {
    BankFixture bank;
    bank.RemoveCategory("Știință");
    bank.AddFile("Stiinta.txt", "x");
    bank.RemoveCategory("Artă");
    bank.AddFile("Arta\xCC\x86.txt", "x");  // decomposed ă
    const Report report = bank.Run();
    EXPECT_EQ(FoundIn(report), (std::vector<Found>{{"missing-file", "Artă.txt", 0},
                                                   {"missing-file", "Știință.txt", 0},
                                                   {"unexpected-file", "Arta\xCC\x86.txt", 0},
                                                   {"unexpected-file", "Stiinta.txt", 0}}))
        << Printed(report);
    EXPECT_NE(Printed(report).find("named almost like \"Știință.txt\""), std::string::npos);
    EXPECT_NE(Printed(report).find("named almost like \"Artă.txt\""), std::string::npos);
    EXPECT_EQ(report.errors(), 2);
}

TEST(Files, ExtraFileIsOnlyAWarning) {
    BankFixture bank;
    bank.AddFile("Astronomie.txt", "x");
    const Report report = bank.Run();
    ASSERT_EQ(FoundIn(report), (std::vector<Found>{{"unexpected-file", "Astronomie.txt", 0}}));
    EXPECT_EQ(report.faults[0].severity, Severity::warning);
    EXPECT_EQ(report.errors(), 0);
}

TEST(Counts, CategoryNeedsTheMinimumNumberOfQuestions) {
    BankFixture bank(8);
    auto options = bank.LintOptions();
    EXPECT_TRUE(LintBank(options).faults.empty());
    options.minQuestions = 9;
    const Report report = LintBank(options);
    EXPECT_EQ(FoundIn(report).size(), 17u);
    EXPECT_EQ(FoundIn(report, "too-few").size(), 17u) << Printed(report);
}

TEST(Counts, EachLetterMustBeCorrectForTwentyToThirtyPercent) {
    struct Case {
        std::string letters;  // correct letters of the ten questions of Muzică
        std::vector<char> unbalanced;
    };
    const Case cases[] = {
        {"AABBBCCCDD", {}},     // 20 %, 30 %, 30 %, 20 %: both bounds are allowed
        {"ABBBCCCDDD", {'A'}},  // A 10 %
        {"AAAABBCCDD", {'A'}},  // A 40 %
        {"AAAABBBBCC", {'A', 'B', 'D'}},
    };
    for (const Case& c : cases) {
        BankFixture bank(10);
        bank.SetCorrectLetters("Muzică", c.letters);
        const Report report = bank.Run();
        const auto hits = FoundIn(report, "letter-balance");
        EXPECT_EQ(hits.size(), c.unbalanced.size()) << c.letters << "\n" << Printed(report);
        for (char letter : c.unbalanced)
            EXPECT_NE(Printed(report).find(std::string("letter ") + letter + " is the correct"),
                      std::string::npos)
                << c.letters << "\n"
                << Printed(report);
        EXPECT_EQ(FoundIn(report).size(), hits.size()) << Printed(report);
    }
}

TEST(Duplicates, ExactDuplicateAcrossCategoriesNamesBothPlaces) {
    BankFixture bank;
    // Each replaced question keeps the fixture's letter at its place, so the balance holds.
    bank.SetQuestion("Geografie", 1, "Care este capitala Franței?",
                     {"Viena", "Paris", "Roma", "Berlin"}, 'B');
    bank.SetQuestion("Istorie", 2, "Care este capitala FRANȚEI ?",
                     {"Viena", "Roma", "Paris", "Berlin"}, 'C');
    // The same answer in another number format is still the same answer.
    bank.SetQuestion("Matematică", 0, "Câte minute are o zi?", {"1.440", "1.560", "1.240", "1.360"},
                     'A');
    bank.SetQuestion("Știință", 1, "Câte minute are o zi?", {"3600", "1440", "1200", "1400"}, 'B');
    const Report report = bank.Run();
    ASSERT_EQ(FoundIn(report), (std::vector<Found>{{"duplicate", "Istorie.txt", 13},
                                                   {"duplicate", "Știință.txt", 7}}))
        << Printed(report);
    EXPECT_NE(report.faults[0].message.find("Geografie.txt:7"), std::string::npos);
}

TEST(Duplicates, SameStemWithDifferentAnswerIsOnlyAWarning) {
    BankFixture bank;
    bank.SetQuestion("Biologie", 0, "Care dintre acestea este un mamifer?",
                     {"Balena", "Rechinul", "Păstrăvul", "Crapul"}, 'A');
    bank.SetQuestion("Biologie", 3, "Care dintre acestea este un mamifer?",
                     {"Vulturul", "Șopârla", "Broasca", "Liliacul"}, 'D');
    const Report report = bank.Run();
    ASSERT_EQ(FoundIn(report), (std::vector<Found>{{"duplicate-text", "Biologie.txt", 19}}))
        << Printed(report);
    EXPECT_EQ(report.errors(), 0);
}

struct Pair {
    const char* first;
    const char* firstAnswer;
    const char* second;
    const char* secondAnswer;
};

// Places the pair in two categories; the second question is the later one.
std::vector<Found> LintPair(const Pair& p) {
    BankFixture bank;
    bank.SetQuestion("Artă", 0, p.first, {p.firstAnswer, "Xa", "Xb", "Xc"}, 'A');
    bank.SetQuestion("Diverse", 1, p.second, {"Ya", p.secondAnswer, "Yb", "Yc"}, 'B');
    return FoundIn(bank.Run());
}

TEST(Duplicates, RephrasedQuestionsAreNearDuplicates) {
    const Pair pairs[] = {
        {"Care este capitala Franței?", "Paris", "Ce oraș este capitala Franței?", "Paris"},
        {"În ce an a început Primul Război Mondial?", "1914",
         "În ce an a izbucnit Primul Război Mondial?", "1914"},
        {"Cine a pictat Mona Lisa?", "Leonardo da Vinci",
         "Mona Lisa a fost pictată de:", "Leonardo da Vinci"},
        {"Ce domnitor a ctitorit Mănăstirea Curtea de Argeș?", "Neagoe Basarab",
         "Cine a ctitorit biserica Mănăstirii Curtea de Argeș, legată de legenda Meșterului "
         "Manole?",
         "Neagoe Basarab"},
        // The same question with a contradicting answer is caught by similarity alone.
        {"În ce localitate din Dobrogea se află monumentul Tropaeum Traiani?", "Adamclisi",
         "În ce localitate dobrogeană se află monumentul Tropaeum Traiani?", "Histria"},
    };
    for (const Pair& p : pairs)
        EXPECT_EQ(LintPair(p), (std::vector<Found>{{"near-duplicate", "Diverse.txt", 7}}))
            << p.first << " / " << p.second;
}

TEST(Duplicates, DistinctQuestionsOnTheSameSubjectAreNotFlagged) {
    const Pair pairs[] = {
        {"Care este capitala Franței?", "Paris", "Care este capitala Germaniei?", "Berlin"},
        {"În ce an a început Primul Război Mondial?", "1914",
         "În ce an s-a încheiat Primul Război Mondial?", "1918"},
        {"Cine a pictat Mona Lisa?", "Leonardo da Vinci", "În ce muzeu se află Mona Lisa?",
         "Luvru"},
        {"Care este cel mai lung fluviu din Europa?", "Volga",
         "Care este cel mai lung fluviu din Africa?", "Nil"},
        // Only the year differs, and so does the answer.
        {"Ce echipă a învins Steaua în finala Cupei Campionilor Europeni din 1986?", "FC Barcelona",
         "Ce echipă a învins Steaua în finala Cupei Campionilor Europeni din 1989?", "AC Milan"},
        {"Câți jucători are o echipă de fotbal pe teren, inclusiv portarul?", "11",
         "Câți jucători are o echipă de handbal pe teren, inclusiv portarul?", "7"},
        // One answer serves many questions.
        {"Care turneu de Grand Slam se joacă pe zgură?", "Roland Garros",
         "Ce turneu de Grand Slam a câștigat Ilie Năstase în 1973?", "Roland Garros"},
        {"În ce sport se folosește pucul?", "Hochei pe gheață",
         "În ce sport se dispută Cupa Stanley?", "Hochei pe gheață"},
    };
    for (const Pair& p : pairs)
        EXPECT_EQ(LintPair(p), std::vector<Found>{}) << p.first << " / " << p.second;
}

TEST(Duplicates, NormalisationFoldsCaseDiacriticsAndPunctuation) {
    EXPECT_EQ(NormalizeText("  Ce ȚARĂ, „Știință”?! 1.000 "), "ce tara stiinta 1 000");
    EXPECT_EQ(ContentWords("Care este capitala Franței?"),
              (std::vector<std::string>{"capita", "frante"}));
}

}  // namespace
}  // namespace quizdor::lint::testing
