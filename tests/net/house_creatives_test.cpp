// The house ads' creatives as read from their folder: file-name order, the default
// accent, and every file that is not a creative named and left out, the rest still read.
#include "engine/log.h"
#include "net/house_ads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quizdor::net {
namespace {

TEST(HouseCreatives, ReadInNameOrderAndBadFilesAreNamedAndSkipped) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("quizdor-creatives-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    struct File {
        const char* name;
        const char* text;
        bool named;  // refused, with its name in the log
    } files[] = {
        {"b.json", R"({"title": "B", "text": "doi", "accent": "#112233"})", false},
        {"a.json", R"({"title": "A", "text": "unu"})", false},
        {"c-title.json", R"({"title": 3, "text": "x"})", true},
        {"d-text.json", R"({"title": "D"})", true},
        {"e-accent.json", R"({"title": "E", "text": "x", "accent": 7})", true},
        {"f-array.json", R"(["title", "text"])", true},
        {"g-broken.json", R"({"title": "G", )", true},
        {"notes.txt", "not a creative", false},
    };
    for (const File& f : files) std::ofstream(dir / f.name) << f.text;
    eng::log::ClearAll();

    const auto creatives = ReadHouseCreatives(dir);

    ASSERT_EQ(creatives.size(), 2u);
    EXPECT_EQ(creatives[0].title, "A");
    EXPECT_EQ(creatives[0].text, "unu");
    EXPECT_EQ(creatives[0].accent, "#f5a623");
    EXPECT_EQ(creatives[1].title, "B");
    EXPECT_EQ(creatives[1].accent, "#112233");
    for (const File& f : files) {
        bool named = false;
        for (const auto& line : eng::log::All()) named = named || line.find(f.name) != line.npos;
        EXPECT_EQ(named, f.named) << f.name;
    }
    EXPECT_TRUE(ReadHouseCreatives(dir / "missing").empty());
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quizdor::net
