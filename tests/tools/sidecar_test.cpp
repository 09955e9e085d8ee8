// The explanation files and correction tables beside the category files.
#include "bank/question_id.h"
#include "tests/tools/bank_fixture.h"

#include <gtest/gtest.h>

namespace quizdor::lint::testing {
namespace {

// Geografie's first question made real, so explanations of it read as Romanian.
struct ExplainedBank {
    // Holds the bank whose files every helper below reads, so each ExplainedBank is independent of
    // the others.
    BankFixture bank;
    std::string id;     // Geografie's first question
    std::string other;  // a question of Istorie
    // The order matters: IdentifyQuestions is given only the folder, so the replaced question has
    // to be written out before the ids are looked up. The ids are then those of the final text.
    ExplainedBank() {
        bank.SetQuestion("Geografie", 0, "Care este cel mai lung râu din Europa?",
                         {"Volga", "Dunărea", "Nipru", "Rin"}, 'A');
        bank.Write();
        // Index 0 is the first question of a category. If the lookup matched nothing, the id would
        // stay an empty string and the cases built on it would lose their meaning.
        for (const auto& q : IdentifyQuestions(bank.folder())) {
            if (q.category == "Geografie" && q.index == 0) id = q.id;
            if (q.category == "Istorie" && q.index == 0) other = q.id;
        }
    }
    // Every Geografie question explained, the first by `first`.
    std::string Explanations(const std::string& first) {
        std::string text = "# Geografie\n\n" + first + "\n";
        // Index 0 is skipped because `first` stands in for it, even when `first` is a comment or a
        // broken line.
        for (const auto& q : IdentifyQuestions(bank.folder()))
            if (q.category == "Geografie" && q.index > 0)
                text += q.id + " Explicația întrebării " + std::to_string(q.index) +
                        " spune de ce răspunsul ei e cel marcat.\n";
        return text;
    }
};

TEST(Explanations, EachBadLineGetsItsFault) {
    // Starts with a space, so a case can put an id directly in front of it.
    const std::string good =
        " Volga curge 3.530 km prin Rusia până în Marea Caspică; Dunărea, a doua, are 2.850 km.";
    // The limit is on characters of the sentence, without the id and the space after it. Here 21 +
    // 180 = 201 characters take 22 + 360 = 382 bytes, so a count of bytes would fail the
    // 200-character case too. That case cuts the last two bytes, which is exactly one "ă".
    std::string long201 = "Volga străbate Rusia ";  // 21 characters, then 180 more
    for (int i = 0; i < 180; ++i) long201 += "ă";
    struct Case {
        const char* name;
        std::string line;  // "{id}" stands for the first question's id, "{other}" for Istorie's
        std::vector<std::string> kinds;
    };
    // The two unknown-id cases differ in origin: one id belongs to no question at all, the other
    // to a real question of Istorie. Both get the same kind, because a file may explain only its
    // own category's questions.
    const Case cases[] = {
        {"a good explanation", "{id}" + good, {}},
        {"no sentence after the id", "{id}", {"explanation-format"}},
        {"an id in capitals", "ABCDEF012345" + good, {"explanation-format"}},
        {"an id too short", "abc" + good, {"explanation-format"}},
        {"an id of no question", "0123456789ab" + good, {"explanation-unknown-id"}},
        {"an id of another category", "{other}" + good, {"explanation-unknown-id"}},
        {"201 characters", "{id} " + long201, {"length"}},
        {"200 characters", "{id} " + long201.substr(0, long201.size() - 2), {}},
        {"cedilla",
         "{id} Volga curge prin Rusia până în Marea Caspică, aşa cum ştim.",
         {"cedilla"}},
        {"doubled space", "{id} Volga curge prin Rusia  până în Marea Caspică.", {"spacing"}},
        {"only the answer", "{id} Răspunsul corect este Volga.", {"explanation-restates"}},
        {"question and answer again",
         "{id} Cel mai lung râu din Europa este Volga.",
         {"explanation-restates"}},
        {"no diacritics",
         "{id} Volga curge 3530 km prin Rusia pana in Marea Caspica, mai mult decat Dunarea.",
         {"explanation-diacritics"}},
    };
    // Each case gets a fresh bank, so no sidecar file carries over from the case before.
    for (const Case& c : cases) {
        ExplainedBank b;
        std::string line = c.line;
        // The placeholders are filled in here because the ids are known only once a bank exists.
        // The npos check is needed: most cases hold just one placeholder or none, and
        // std::string::replace throws when given npos as its position.
        if (const auto at = line.find("{id}"); at != std::string::npos) line.replace(at, 4, b.id);
        if (const auto at = line.find("{other}"); at != std::string::npos)
            line.replace(at, 7, b.other);
        std::string text = b.Explanations(line);
        b.bank.SetSidecar("explanations", "Geografie", text);
        const Report report = b.bank.Run();
        std::vector<Found> expected;
        for (const std::string& kind : c.kinds) expected.emplace_back(kind, "Geografie.txt", 3);
        std::vector<Found> got;
        // A line with an unreadable or foreign id leaves the first question unexplained, so an
        // explanation-missing fault can come along with the one under test. It is dropped here and
        // has its own test below. Any other extra fault still fails the case.
        for (const Found& f : FoundIn(report))
            if (std::get<0>(f) != "explanation-missing") got.push_back(f);
        EXPECT_EQ(got, expected) << c.name << "\n" << Printed(report);
    }
}

// The fault kind is the same as for an id that exists nowhere, so only the message tells a
// maintainer that the line was put in the wrong category's file.
TEST(Explanations, OtherCategoryIsNamedInTheMessage) {
    ExplainedBank b;
    b.bank.SetSidecar("explanations", "Geografie",
                      b.Explanations(b.other + " Decebal a domnit până la cucerirea romană."));
    const Report report = b.bank.Run();
    EXPECT_NE(Printed(report).find("(it is a question of Istorie)"), std::string::npos)
        << Printed(report);
}

// Takes one file through three states: complete, with a repeat, and with a gap. Each SetSidecar
// call replaces the text of the previous state.
TEST(Explanations, MissingOrRepeatedExplanations) {
    ExplainedBank b;
    const std::string line =
        b.id + " Volga are 3.530 km, mai mult decât Dunărea, care are 2.850 km.";
    // Each question once: clean.
    b.bank.SetSidecar("explanations", "Geografie", b.Explanations(line));
    // Looks at all faults, not one kind, so it also proves that the categories without an
    // explanations file are not reported by default. The second Run happens only on failure, since
    // gtest evaluates the streamed message only then.
    EXPECT_TRUE(b.bank.Run().faults.empty()) << Printed(b.bank.Run());

    // The first question twice.
    b.bank.SetSidecar("explanations", "Geografie", b.Explanations(line) + line + "\n");
    EXPECT_EQ(FoundIn(b.bank.Run(), "explanation-duplicate"),
              (std::vector<Found>{{"explanation-duplicate", "Geografie.txt", 7}}));

    // The first question left out: a warning, an error once explanations are required;
    // categories without a file are checked only when required.
    b.bank.SetSidecar("explanations", "Geografie", b.Explanations("# none for the first"));
    Report report = b.bank.Run();
    EXPECT_EQ(FoundIn(report, "explanation-missing"),
              (std::vector<Found>{{"explanation-missing", "Geografie.txt", 1}}));
    EXPECT_EQ(report.errors(), 0);
    // Starts from the fixture's own options, so the requirement is the only thing that changes
    // from the run above.
    Options required = b.bank.LintOptions();
    required.requireExplanations = true;
    report = LintBank(required);
    // 65 in total: Geografie's one gap, plus four unexplained questions in each of the 16 other
    // categories.
    EXPECT_EQ(report.errors(), 1 + 16 * 4) << Printed(report);  // and every other category's
}

// A table line maps an old id to a new one, or to the word "retired". The old id must be gone from
// the bank, and following the new ids must end at an existing question or at a retirement.
TEST(Corrections, EachBadLineGetsItsFault) {
    // Used only for its ids, which go into the tables below.
    ExplainedBank b;
    // Both are well-formed ids that no question of the bank has, so they can play questions that
    // were changed or removed.
    const std::string gone1 = "0123456789ab";
    const std::string gone2 = "ba9876543210";
    struct Case {
        const char* name;
        std::string table;
        std::vector<Found> expected;
    };
    const Case cases[] = {
        {"corrected into a question of the bank", gone1 + " " + b.id + "\n", {}},
        {"retired", gone1 + " retired\n", {}},
        {"a chain of corrections", gone1 + " " + gone2 + "\n" + gone2 + " " + b.id + "\n", {}},
        {"the old question is still there",
         b.id + " " + gone1 + "\n",
         {{"correction-stale", "Istorie.txt", 1}, {"correction-dangling", "Istorie.txt", 1}}},
        {"into nothing", gone1 + " " + gone2 + "\n", {{"correction-dangling", "Istorie.txt", 1}}},
        {"corrected twice",
         gone1 + " retired\n" + gone1 + " " + b.id + "\n",
         {{"correction-duplicate", "Istorie.txt", 2}}},
        {"not two ids",
         gone1 + "\n" + gone1 + " later\n# comment\n\n" + gone1 + " " + gone1 + "\n",
         {{"correction-format", "Istorie.txt", 1},
          {"correction-format", "Istorie.txt", 2},
          {"correction-format", "Istorie.txt", 5}}},
    };
    for (const Case& c : cases) {
        ExplainedBank fresh;  // the fixture's ids are the same in every instance
        fresh.bank.SetSidecar("corrections", "Istorie", c.table);
        // No kind is filtered out, so a correct table must leave the whole bank without faults.
        EXPECT_EQ(FoundIn(fresh.bank.Run()), c.expected) << c.name << "\n"
                                                         << Printed(fresh.bank.Run());
    }
}

}  // namespace
}  // namespace quizdor::lint::testing
