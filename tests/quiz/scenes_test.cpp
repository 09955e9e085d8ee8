#include "engine/log.h"
#include "tests/support/game_fixture.h"

#include <fstream>

namespace {

// Every shipped scene loads, and every object its controllers look up is there with
// the right component.
class SceneFilesTest : public quizdor::test::GameTest {};

TEST_F(SceneFilesTest, EveryShippedSceneLoads) {
    StartEngine();
    int scenes = 0;
    for (auto& entry : std::filesystem::directory_iterator(dataRoot_ / "scenes")) {
        if (entry.path().extension() != ".json") continue;
        ++scenes;
        std::string name = entry.path().stem().string();
        quizdor::eng::log::ClearAll();
        EXPECT_TRUE(engine_->scenes().LoadNow(name))
            << name << ": "
            << (quizdor::eng::log::All().empty() ? "" : quizdor::eng::log::All().back());
    }
    EXPECT_GE(scenes, 2);
}

TEST_F(SceneFilesTest, ASceneMissingAnObjectItsControllerNeedsIsRefused) {
    // Objects of the screen's own controller and of a card it carries, hidden or not.
    const struct {
        const char* scene;
        const char* object;
    } cases[] = {
        {"joc", "labelTime"},    {"joc", "explanationLabel"},
        {"joc", "reportButton"}, {"joc", "reportReason3"},
        {"joc", "reportText"},   {"SettingsScene", "explanationsToggle"},
    };
    StartEngine();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + " " + c.object);
        const auto path = dataRoot_ / "scenes" / (std::string(c.scene) + ".json");
        const std::string original = *quizdor::eng::ReadFile(path);
        std::string text = original;
        const std::string quoted = std::string("\"") + c.object + "\"";
        const auto at = text.find("\"name\": " + quoted);
        ASSERT_NE(at, std::string::npos);
        text.replace(at + 8, quoted.size(), std::string("\"") + c.object + "X\"");
        std::ofstream(path) << text;
        quizdor::eng::log::ClearAll();
        EXPECT_FALSE(engine_->scenes().LoadNow(c.scene));
        EXPECT_EQ(engine_->scenes().current(), "meniu");
        const std::string msg = quizdor::eng::log::All().back();
        EXPECT_NE(msg.find(std::string(c.scene) + ".json"), std::string::npos) << msg;
        EXPECT_NE(msg.find("'" + std::string(c.object) + "'"), std::string::npos) << msg;
        std::ofstream(path) << original;
    }
}

}  // namespace
