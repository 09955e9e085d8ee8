// The category table against the shipped data: every bank file exists, each round
// category's text name (the achievements screen's) points at its own bank file, and the
// counter keys are distinct.

#include "bank/categories.h"

#include "engine/resources.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>

namespace {

TEST(Categories, TheTableMatchesTheShippedBankAndTextIndex) {
    // Root of the shipped data tree, a path set at build time; each file path below is joined to
    // it.
    const std::filesystem::path data = QUIZDOR_SOURCE_DATA;
    std::set<std::string> files, counters;
    for (const quizdor::Category& c : quizdor::kCategories) {
        EXPECT_TRUE(std::filesystem::exists(data / c.bankFile)) << c.bankFile;
        EXPECT_EQ(c.bankFile, "questions/" + std::string(c.name) + ".txt");
        // A negative round marks a category that is not played in rounds. Such a category must
        // have no counter key and a round category must have one, so the two conditions have to
        // agree.
        EXPECT_EQ(c.round < 0, c.counterKey.empty()) << c.name;
        if (c.round >= 0) {
            files.insert(std::string(c.bankFile));
            // insert() reports false in second when the key is already in the set, so two
            // categories that share a counter key fail here with that key printed.
            EXPECT_TRUE(counters.insert(std::string(c.counterKey)).second) << c.counterKey;
        }
    }
    // Ties the table to the constant that bounds the loop below: one distinct key for each round
    // category.
    EXPECT_EQ(counters.size(), static_cast<size_t>(quizdor::kRoundCategoryCount));
    auto index = nlohmann::json::parse(*quizdor::eng::ReadFile(data / "text_index.json"));
    std::set<std::string> indexed;
    for (auto& [name, file] : index.items()) indexed.insert(file.get<std::string>());
    EXPECT_EQ(indexed, files) << "one lower-case name for each round category's file";
    quizdor::eng::Resources resources(data);
    // Goes by round index and resolves the text name through Resources, so RoundCategoryAt,
    // TextName and the text index must all agree on one file.
    for (int i = 0; i < quizdor::kRoundCategoryCount; ++i) {
        const quizdor::Category& c = quizdor::RoundCategoryAt(i);
        EXPECT_EQ(resources.PathOf(quizdor::TextName(c)), data / c.bankFile) << c.name;
    }
    EXPECT_EQ(quizdor::RoundCategoryAt(quizdor::kGeografie).name, "Geografie");
    // Matematică is in the table with round -1, so finding a category by name does not mean it has
    // a round.
    EXPECT_EQ(quizdor::FindCategory("Matematică")->round, -1);
    // The start of a name is not a match; an unknown name gives null, which callers must check
    // before use.
    EXPECT_EQ(quizdor::FindCategory("Mate"), nullptr);
}

// The achievements screen's names and its own medal order (Muzică before Mondenități).
TEST(Categories, MedalRowsAndScreenNames) {
    struct Case {
        int row;
        const char* name;
        const char* object;
        const char* text;
    } cases[] = {
        {0, "Artă", "Arta", "arta"},
        {10, "Muzică", "Muzica", "muzica"},
        {11, "Mondenități", "Mondenitati", "mondenitati"},
        {14, "Știință", "Stiinta", "stiinta"},
    };
    for (const Case& c : cases) {
        const quizdor::Category& cat = quizdor::MedalCategoryAt(c.row);
        EXPECT_EQ(cat.name, c.name) << c.row;
        EXPECT_EQ(quizdor::MedalObject(cat), c.object);
        EXPECT_EQ(quizdor::TextName(cat), c.text);
    }
}

}  // namespace
