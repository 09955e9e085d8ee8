// The correction table and the category-file records the server and the game share.
#include "bank/corrections.h"

#include "bank/category_records.h"

#include <gtest/gtest.h>

namespace quizdor::bank {
namespace {

TEST(CorrectionTable, ChainsResolveToTheNewestIdAndRetirementsToNothing) {
    CorrectionTable t;
    t.Parse(
        "# Sport\n"
        "aaaaaaaaaaaa bbbbbbbbbbbb\n"
        "\n"
        "bbbbbbbbbbbb cccccccccccc\r\n"
        "dddddddddddd retired\n"
        "cccccccccccc  eeeeeeeeeeee  \n",
        "Sport.txt");
    EXPECT_EQ(t.Resolve("aaaaaaaaaaaa"), "eeeeeeeeeeee");
    EXPECT_EQ(t.Resolve("cccccccccccc"), "eeeeeeeeeeee");
    EXPECT_EQ(t.Resolve("eeeeeeeeeeee"), "eeeeeeeeeeee");
    EXPECT_EQ(t.Resolve("ffffffffffff"), "ffffffffffff") << "an id never corrected is itself";
    EXPECT_EQ(t.Resolve("dddddddddddd"), std::nullopt);
    EXPECT_EQ(t.FormerIds("eeeeeeeeeeee"),
              (std::vector<std::string>{"aaaaaaaaaaaa", "bbbbbbbbbbbb", "cccccccccccc"}));
    // A question corrected and then retired is gone under every id it had.
    t.Add("eeeeeeeeeeee", std::nullopt);
    EXPECT_EQ(t.Resolve("aaaaaaaaaaaa"), std::nullopt);
}

TEST(CorrectionTable, BadLinesAreRefusedWithTheirPlace) {
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"aaaaaaaaaaaa\n", "Sport.txt:1: expected"},
        {"# ok\naaaaaaaaaaaa bbbbbbbbbbbb cccccccccccc\n", "Sport.txt:2: more than two words"},
        {"aaaaaaaaaaaa BBBBBBBBBBBB\n", "not a question id"},
        {"aaaaaaaaaaa bbbbbbbbbbbb\n", "not a question id"},
        {"aaaaaaaaaaaa aaaaaaaaaaaa\n", "into itself"},
        {"aaaaaaaaaaaa bbbbbbbbbbbb\naaaaaaaaaaaa retired\n",
         "Sport.txt:2: aaaaaaaaaaaa is corrected twice"},
        {"aaaaaaaaaaaa bbbbbbbbbbbb\nbbbbbbbbbbbb cccccccccccc\ncccccccccccc aaaaaaaaaaaa\n",
         "Sport.txt:3: cccccccccccc -> aaaaaaaaaaaa closes a loop"},
    };
    for (const auto& c : cases) {
        CorrectionTable t;
        try {
            t.Parse(c.text, "Sport.txt");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
                << c.text << " -> " << e.what();
        }
    }
}

TEST(CategoryRecords, ReadAndWriteKeepTheFileAndGiveEachQuestionItsId) {
    const std::string text =
        "Câți jucători are o echipă de fotbal?\n9\n10\n11\n12\nC\n"
        "Ce culoare are cerul?\r\nRoșu\r\nAlbastru\r\nVerde\r\nGalben\r\nB\n";
    auto records = ReadCategory("Sport", text);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].question, "Ce culoare are cerul?");
    EXPECT_EQ(records[1].answers[3], "Galben");
    EXPECT_EQ(records[1].correct, 'B');
    EXPECT_EQ(records[1].index, 1);
    EXPECT_EQ(records[0].id.size(), 12u);
    EXPECT_NE(records[0].id, records[1].id);
    auto again = ReadCategory("Sport", WriteCategory(records));
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].id, records[1].id);
    EXPECT_EQ(WriteCategory(again).find('\r'), std::string::npos);

    EXPECT_THROW(ReadCategory("Sport", "Q\nA\nB\nC\nD\n"), std::runtime_error);
    try {
        ReadCategory("Sport", "Q\nA\nB\nC\nD\nE\n");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Sport: question 1"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace quizdor::bank
