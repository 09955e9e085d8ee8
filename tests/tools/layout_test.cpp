// Layout of a category file: encoding, line ends and six-line records.
#include "tests/tools/bank_fixture.h"

#include <gtest/gtest.h>

namespace quizdor::lint::testing {
namespace {

std::string Joined(const std::vector<std::string>& lines, const std::string& end = "\n") {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? end : "") + lines[i];
    return out;
}

TEST(Layout, CleanBankHasNoFaults) {
    BankFixture bank;
    const Report report = bank.Run(/*spelling=*/true);
    EXPECT_TRUE(report.faults.empty()) << Printed(report);
    ASSERT_EQ(report.categories.size(), 17u);
    for (const CategoryStats& c : report.categories) {
        EXPECT_TRUE(c.present);
        EXPECT_EQ(c.questions, 4);
        EXPECT_EQ(c.correctLetters, (std::array<int, 4>{1, 1, 1, 1}));
    }
}

TEST(Layout, FinalLineFeedIsReportedOnceWithoutBreakingTheRecords) {
    BankFixture bank;
    bank.SetRaw("Film", Joined(bank.Lines("Film")) + "\n");
    const Report report = bank.Run();
    EXPECT_EQ(FoundIn(report), (std::vector<Found>{{"final-lf", "Film.txt", 24}}))
        << Printed(report);
}

TEST(Layout, CarriageReturnsAreReportedOnEveryLine) {
    BankFixture bank;
    bank.SetRaw("Sport", Joined(bank.Lines("Sport"), "\r\n"));
    const Report report = bank.Run();
    const auto crs = FoundIn(report, "cr");
    ASSERT_EQ(crs.size(), 23u) << Printed(report);  // every line but the last ends in CR LF
    EXPECT_EQ(crs.front(), Found("cr", "Sport.txt", 1));
    EXPECT_EQ(crs.back(), Found("cr", "Sport.txt", 23));
    // The CR is not also counted as a trailing space or as a broken answer letter.
    EXPECT_EQ(FoundIn(report).size(), crs.size()) << Printed(report);
}

TEST(Layout, ByteOrderMarkIsReported) {
    BankFixture bank;
    bank.SetRaw("Artă", "\xEF\xBB\xBF" + Joined(bank.Lines("Artă")));
    const Report report = bank.Run();
    EXPECT_EQ(FoundIn(report), (std::vector<Found>{{"bom", "Artă.txt", 1}})) << Printed(report);
}

TEST(Layout, InvalidUtf8IsReportedAtItsLine) {
    BankFixture bank;
    bank.Lines("Chimie")[8] = "Ap\xE3";  // an ă saved in a single-byte code page
    const Report report = bank.Run(/*spelling=*/true);
    EXPECT_EQ(FoundIn(report), (std::vector<Found>{{"utf8", "Chimie.txt", 9}})) << Printed(report);
}

TEST(Layout, MissingLineBreaksTheMultipleOfSixAndPointsAtTheShift) {
    BankFixture bank;
    auto& lines = bank.Lines("Istorie");
    lines.erase(lines.begin() + 8);  // an answer of the second question
    const Report report = bank.Run();
    const auto layout = FoundIn(report, "layout");
    ASSERT_EQ(layout, (std::vector<Found>{{"layout", "Istorie.txt", 23}})) << Printed(report);
    const Fault& fault = *std::find_if(report.faults.begin(), report.faults.end(),
                                       [](const Fault& f) { return f.kind == "layout"; });
    EXPECT_NE(fault.message.find("23 lines"), std::string::npos) << fault.message;
    EXPECT_NE(fault.message.find("line 11 looks like a correct-answer line"), std::string::npos)
        << fault.message;
}

TEST(Layout, EmptyFileIsAFault) {
    BankFixture bank;
    bank.SetRaw("Religie", "");
    const Report report = bank.Run();
    EXPECT_EQ(FoundIn(report, "layout"), (std::vector<Found>{{"layout", "Religie.txt", 0}}));
    EXPECT_EQ(FoundIn(report, "too-few"), (std::vector<Found>{{"too-few", "Religie.txt", 0}}));
}

TEST(Layout, CorrectAnswerLineMustBeExactlyOneLetter) {
    for (const std::string bad : {"a", "AB", "E", "F", "A ", " B", "", "1", "Ă"}) {
        BankFixture bank;
        bank.Lines("Diverse")[11] = bad;
        const Report report = bank.Run();
        EXPECT_EQ(FoundIn(report, "answer-letter"),
                  (std::vector<Found>{{"answer-letter", "Diverse.txt", 12}}))
            << "line \"" << bad << "\"\n"
            << Printed(report);
    }
}

}  // namespace
}  // namespace quizdor::lint::testing
