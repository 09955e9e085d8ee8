// Every screen played with keys alone, through the automation mode as QA drives it:
// Tab walks the screen's controls in order, Enter activates each one (it does
// something a player can see: a sound, a new screen, a changed state), and Escape is
// still the back key.

#include "core/session_data.h"
#include "engine/headless/automation.h"
#include "engine/random.h"
#include "tests/support/game_fixture.h"

#include <nlohmann/json.hpp>

#include <sstream>

namespace {

namespace eng = quizdor::eng;

struct Screen {
    const char* scene;
    const char* setup;  // script lines that bring the screen to rest
    std::vector<std::string> controls;
    const char* backTo;  // where Escape leads
};

std::vector<std::string> Rows(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("TouchScrollList#" + std::to_string(i));
    return out;
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Screen>& Screens() {
    static const std::vector<Screen> screens = {
        {"meniu",
         "",
         {"joc", "categorii", "OnlineButtonClick", "fapte", "adaug", "statistici", "setari", "ajut",
          "like"},
         nullptr},
        {"joc",
         "wait 1",
         {"OnBackPressed", "A", "B", "C", "D", "Sprite_fifty", "SpriteRaspunsFinal", "Sprite_pass"},
         "meniu"},
        {"CategoriesScene",
         "",
         {"back", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14",
          "gata"},
         "meniu"},
        {"SettingsScene",
         "",
         {"OnBackPressed", "musicToggle", "soundsToggle", "counterTimeToggle", "vibrationsToggle",
          "explanationsToggle", "reducedMotionToggle", "highContrastToggle", "textSizePicker"},
         "meniu"},
        {"FeedbackScene", "", {"OnBackPressed", "SuggestionBox", "SendFeedback"}, "meniu"},
        {"fapte", "", {"OnBackPressed", "PreviousPage", "NextPage"}, "meniu"},
        {"trimite_cuvant",
         "",
         {"back", "Input_intrebare", "Input_A", "Input_B", "Input_C", "Input_D",
          "Sprite_alegecategoria", "Sprite_corect", "trimite_intrebare"},
         "meniu"},
        {"TouchScroll", "frames 1", Join({"back"}, Rows(100)), "meniu"},
        {"StatisticsScene", "", {"OnBackPressed"}, "meniu"},
    };
    return screens;
}

class KeyboardTest : public quizdor::test::GameTest {
  protected:
    void SetUp() override {
        GameTest::SetUp();
        WriteFullBank(6);
        Restart();
    }
    // A fresh game for every run, so each starts with no ring showing.
    void Restart() {
        engine_.reset();
        eng::SeedRng(7);
        quizdor::test::InstallCountingAds();
        StartEngine("meniu", [](eng::PreferenceStore& p) { p.SetInt("PREF_GDPR_POPUP_SHOWN", 1); });
    }
    std::string Open(const Screen& s) {
        return std::string("scene ") + s.scene + "\n" + s.setup + "\n";
    }
};

TEST_F(KeyboardTest, TabReachesEveryControlOfEveryScreenInOrder) {
    for (const Screen& s : Screens()) {
        std::string script = Open(s);
        for (size_t i = 0; i <= s.controls.size(); ++i) script += "key Tab\ndump\n";
        Restart();
        std::vector<std::string> walked;
        for (auto& d : RunScript(script))
            walked.push_back(d["focus"].is_null() ? "(none)" : d["focus"]);
        auto expected = s.controls;
        expected.push_back(s.controls.front());  // and round again
        EXPECT_EQ(walked, expected) << s.scene;
        // Shift+Tab walks back.
        Restart();
        auto back = RunScript(Open(s) + "key Tab\nkey Shift+Tab\ndump\n");
        EXPECT_EQ(back.back()["focus"], s.controls.back()) << s.scene;
    }
}

TEST_F(KeyboardTest, EnterActivatesEveryControlOfEveryScreen) {
    int activated = 0;
    for (const Screen& s : Screens())
        for (size_t i = 0; i < s.controls.size(); ++i) {
            std::string reach = Open(s);
            for (size_t k = 0; k <= i; ++k) reach += "key Tab\n";
            // The same frames, once without the key and once with it: what differs is
            // the control's doing.
            Restart();
            auto idle = RunScript(reach + "dump\nframes 4\ndump\n");
            Restart();
            auto pressed = RunScript(reach + "dump\nkey Enter\nframes 3\ndump\n");
            ASSERT_EQ(idle.size(), 2u);
            ASSERT_EQ(pressed.size(), 2u);
            ASSERT_EQ(pressed[0]["focus"], s.controls[i]) << s.scene;
            nlohmann::json a = idle[1], b = pressed[1];
            a.erase("focus");
            b.erase("focus");
            EXPECT_NE(a, b) << s.scene << ": Enter on " << s.controls[i] << " did nothing";
            ++activated;
        }
    EXPECT_GT(activated, 150);
}

TEST_F(KeyboardTest, EscapeIsStillTheBackKeyAndSpaceActivatesToo) {
    for (const Screen& s : Screens()) {
        if (!s.backTo) continue;
        Restart();
        auto d = RunScript(Open(s) + "key Tab\nkey Escape\nwait 1\ndump\n");
        EXPECT_EQ(d.back()["scene"], s.backTo) << s.scene;
    }
    Restart();
    auto d = RunScript("scene SettingsScene\nkey Tab\nkey Tab\nkey Space\ndump\n");
    EXPECT_EQ(d.back()["focus"], "musicToggle");
    EXPECT_EQ(d.back()["prefs"]["PREF_MUSIC"], 0) << "Space switched the music off";
}

}  // namespace
