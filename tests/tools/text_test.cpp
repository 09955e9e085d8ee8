// Checks on the text of questions and answers.
#include "tests/tools/bank_fixture.h"

#include <gtest/gtest.h>

namespace quizdor::lint::testing {
namespace {

struct TextCase {
    const char* name;
    int line;  // 1-based line of Geografie.txt to replace (1 question, 2-5 answers)
    std::string text;
    std::vector<std::string> kinds;  // expected fault kinds on that line, in order
};

TEST(Text, EachSpoiledLineGetsExactlyItsFault) {
    const std::string q160(160, 'q');
    std::string a160;  // 160 code points, 320 bytes: the limit counts characters, not bytes
    for (int i = 0; i < 160; ++i) a160 += "ă";
    std::string a50;
    for (int i = 0; i < 50; ++i) a50 += "ț";
    const TextCase cases[] = {
        {"empty answer", 3, "", {"empty-line"}},
        {"leading space", 1, " Zebaxo?", {"spacing"}},
        {"trailing space", 2, "Zebaxo ", {"spacing"}},
        {"doubled space", 1, "Zebaxo  zobax?", {"spacing"}},
        {"tab", 4, "Ze\tbaxo", {"control-char"}},
        {"no-break space", 5, "10\u00A0km", {"unusual-space"}},
        {"zero-width space", 2, "Ze\u200Bbaxo", {"unusual-space"}},
        {"decomposed ă", 1, "Ca\u0306sa?", {"decomposed"}},
        {"cedilla ş", 1, "Unde eşti?", {"cedilla"}},
        {"cedilla Ţ and ţ count as two letters", 2, "Ţara ţării", {"cedilla", "cedilla"}},
        {"repeated ş is one fault per line", 3, "şşş", {"cedilla"}},
        {"ã for ă", 4, "Românãia", {"lookalike"}},
        {"ǎ for ă", 5, "Cǎsuța", {"lookalike"}},
        {"question of 160 characters", 1, a160, {}},
        {"question of 161 characters", 1, a160 + "?", {"length"}},
        {"question of 160 ASCII characters", 1, q160, {}},
        {"answer of 50 characters", 3, a50, {}},
        {"answer of 51 characters", 3, a50 + "!", {"length"}},
        {"comma-below letters are fine", 2, "Știință și țară", {}},
    };
    for (const TextCase& c : cases) {
        BankFixture bank;
        bank.Lines("Geografie")[c.line - 1] = c.text;
        const Report report = bank.Run();
        std::vector<Found> expected;
        for (const std::string& kind : c.kinds)
            expected.emplace_back(kind, "Geografie.txt", c.line);
        EXPECT_EQ(FoundIn(report), expected) << c.name << "\n" << Printed(report);
    }
}

TEST(Text, ReviewedWordMayKeepALookalikeLetter) {
    BankFixture bank;
    bank.Lines("Geografie")[1] = "São Paulo";
    EXPECT_EQ(FoundIn(bank.Run(), "lookalike"),
              (std::vector<Found>{{"lookalike", "Geografie.txt", 2}}));
    bank.Allow("São");
    EXPECT_TRUE(bank.Run().faults.empty()) << Printed(bank.Run());
}

TEST(Text, IdenticalAnswersAreFoundIgnoringCaseSpacesAndDiacritics) {
    struct Case {
        std::vector<std::string> answers;
        int line;  // line of the later answer of the pair, or 0 for none
        const char* wording;
    };
    const Case cases[] = {
        {{"Paris", "Lyon", "PARIS", "Nisa"}, 4, "answers A and C are identical"},
        {{"Brașov", "Brasov", "Sibiu", "Cluj"}, 3, "answers A and B differ only in diacritics"},
        {{"Iași", "Cluj", "Arad", "iasi"}, 5, "answers A and D differ only in diacritics"},
        {{"1,5", "15", "1.5", "150"}, 0, ""},
        {{"Ion", "Ioana", "Ionel", "Ionuț"}, 0, ""},
    };
    for (const Case& c : cases) {
        BankFixture bank;
        bank.SetQuestion("Economie", 0, "Zumbax ce?", c.answers, 'A');
        const Report report = bank.Run();
        const auto hits = FoundIn(report, "identical-answers");
        if (c.line == 0) {
            EXPECT_TRUE(hits.empty()) << Printed(report);
            continue;
        }
        ASSERT_EQ(hits, (std::vector<Found>{{"identical-answers", "Economie.txt", c.line}}))
            << Printed(report);
        EXPECT_NE(Printed(report).find(c.wording), std::string::npos) << Printed(report);
        const bool identical = std::string(c.wording).ends_with("identical");
        EXPECT_EQ(report.errors(), identical ? 1 : 0) << Printed(report);
    }
}

}  // namespace
}  // namespace quizdor::lint::testing
