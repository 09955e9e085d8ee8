// Spelling against the Romanian hunspell dictionary and the reviewed allowlist.
#include "tools/lint/spelling.h"

#include "tests/tools/bank_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quizdor::lint {
namespace {

constexpr const char* kDictionary = "/usr/share/hunspell/ro_RO";

TEST(SpellingTokens, KeepInnerHyphensAndApostrophes) {
    EXPECT_EQ(SpellingTokens("„Într-o zi”, O’Neill a cântat -- sec. XIX-lea (H2O)."),
              (std::vector<std::string>{"Într-o", "zi", "O’Neill", "a", "cântat", "sec", "XIX-lea",
                                        "H2O"}));
    EXPECT_EQ(SpellingTokens("-dash- 'quoted'"), (std::vector<std::string>{"dash", "quoted"}));
    EXPECT_EQ(SpellingTokens("e^(iπ) și πr²"),
              (std::vector<std::string>{"e", "i", "π", "și", "π", "r0"}));
    EXPECT_EQ(SpellingTokens("E = mc², domeniul .ro, î.Hr."),
              (std::vector<std::string>{"E", "mc0", "domeniul", ".ro", "î", "Hr"}));
}

TEST(SpecialWords, RomanNumeralsAndChemicalFormulas) {
    for (const char* yes : {"I", "IV", "XIV", "XIX", "XX", "MCMXC", "CD", "MMXXIV"})
        EXPECT_TRUE(IsRomanNumeral(yes)) << yes;
    for (const char* no : {"", "IIII", "VX", "IC", "MMMM", "XIXI", "xiv", "VIV"})
        EXPECT_FALSE(IsRomanNumeral(no)) << no;
    for (const char* yes : {"NaCl", "HCl", "NaOH", "CaO", "CO", "Fe", "AgCl"})
        EXPECT_TRUE(IsChemicalFormula(yes)) << yes;
    // All-capital words longer than two symbols are acronyms to review, not formulas.
    for (const char* no : {"CNN", "BBC", "Xy", "Nacl", "Ion", "Casa"})
        EXPECT_FALSE(IsChemicalFormula(no)) << no;
}

TEST(Allowlist, CaseRulesFollowTheEntry) {
    Allowlist list;
    list.Add("Mozart");
    list.Add("software");
    list.Add("O'Neill");
    struct Case {
        const char* word;
        bool accepted;
    };
    const Case cases[] = {
        {"Mozart", true},   {"MOZART", true},   {"mozart", false},  {"MoZart", false},
        {"software", true}, {"Software", true}, {"SOFTWARE", true}, {"SoftWare", false},
        {"O’Neill", true},  {"O'NEILL", true},  {"Mozar", false},
    };
    for (const Case& c : cases) EXPECT_EQ(list.Accepts(c.word), c.accepted) << c.word;
}

TEST(Allowlist, FileProblemsAreReported) {
    testing::BankFixture bank;  // only for its temporary folder
    const auto path = bank.folder() / "list.txt";
    {
        std::ofstream out(path);
        out << "# names\nMozart\n\n  Bach  # trailing comment\nda Vinci\nMozart\n";
    }
    std::vector<Fault> faults;
    const Allowlist list = Allowlist::Load(path, faults);
    EXPECT_TRUE(list.Accepts("Bach"));
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(faults[0].line, 5);  // two words on one line
    EXPECT_EQ(faults[1].line, 6);  // repeated entry
}

class SpellCheckerTest : public ::testing::Test {
  protected:
    static Allowlist TestAllowlist() {
        Allowlist list;
        list.Add("Zlatan");
        return list;
    }
    SpellChecker checker_{kDictionary, TestAllowlist()};
};

TEST_F(SpellCheckerTest, AcceptsCorrectRomanianWithItsSpecialWords) {
    const char* lines[] = {
        "Știința și țara își găsesc într-o zi drumul.",
        "Ludovic al XIV-lea a domnit în secolul al XVII-lea.",
        "Formula apei este H2O, iar sarea de bucătărie este NaCl.",
        "Câți kilometri are maratonul? 42,195",
        "E = mc², iar aria cercului este πr²; site-urile .ro și .md",
        "ȘTIINȚĂ ÎN ROMÂNIA",
        "Zlatan a marcat pentru Suedia în 2004.",
        "Care dintre ele s-a născut la București?",
    };
    for (const char* line : lines)
        EXPECT_EQ(checker_.UnknownWords(line), std::vector<std::string>{}) << line;
}

TEST_F(SpellCheckerTest, RejectsMisspellingsAndUnreviewedNames) {
    struct Case {
        const char* line;
        std::vector<std::string> unknown;
    };
    const Case cases[] = {
        {"Care este capitalla Franței?", {"capitalla"}},
        {"Ştiinţa merge, stiinta nu.",
         {"stiinta"}},  // cedilla is its own fault; no diacritics is not
        {"Xulobrin a câștigat, Xulobrin-ul a pierdut.", {"Xulobrin", "Xulobrin-ul"}},
        {"ZLATAN și zlatan", {"zlatan"}},  // a name in lower case is a misspelling
        {"paris este un oraș", {"paris"}},
    };
    for (const Case& c : cases) EXPECT_EQ(checker_.UnknownWords(c.line), c.unknown) << c.line;
}

TEST_F(SpellCheckerTest, InForÎnIsCaughtButTheFlaxAndForeignTextPass) {
    struct Case {
        const char* line;
        bool misused;
    };
    const Case cases[] = {
        {"Ce oraș se află in Transilvania?", true},
        {"In ce an a avut loc Unirea?", true},
        {"Ce scrie in Biblie despre potop?", true},
        {"Cu ulei de in", false},
        {"In", false},  // the plant, as an answer
        {"Uleiul de in se obține din semințe.", false},
        {"Ce compozitor a scris „Rhapsody in Blue” (1924)?", false},
        {"Ce formație a cântat \"The Man in Black\"?", false},
        {"Alice in Chains", false},
        {"Mens sana in corpore sano", false},
        {"Ce oraș se află în Transilvania?", false},
    };
    for (const Case& c : cases) EXPECT_EQ(checker_.MisusedIn(c.line), c.misused) << c.line;
}

TEST(Spelling, BankFaultsNameTheLineAndTheWord) {
    testing::BankFixture bank;
    bank.Lines("Filologie")[14] = "Cuvântul corrrect";
    const Report withSpelling = bank.Run(/*spelling=*/true);
    ASSERT_EQ(testing::FoundIn(withSpelling),
              (std::vector<testing::Found>{{"spelling", "Filologie.txt", 15}}))
        << testing::Printed(withSpelling);
    EXPECT_NE(withSpelling.faults[0].message.find("\"corrrect\""), std::string::npos);
    EXPECT_EQ(withSpelling.unknownWords.at("corrrect"), 1);
    EXPECT_TRUE(bank.Run(/*spelling=*/false).faults.empty());
}

}  // namespace
}  // namespace quizdor::lint
