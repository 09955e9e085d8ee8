#include "engine/headless/automation.h"

#include "engine/log.h"
#include "tests/support/game_fixture.h"

#include <nlohmann/json.hpp>

#include <sstream>

namespace {

TEST(ScriptParse, MalformedLinesNameTheirLine) {
    struct Case {
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"dump\nfly away", "script line 2: unknown command 'fly'"},
        {"wait", "script line 1: expected 'wait SECONDS'"},
        {"wait soon", "script line 1: 'soon' is not a number of seconds"},
        {"wait -1", "script line 1: '-1' is not a number of seconds"},
        {"frames 2.5", "script line 1: '2.5' is not a whole number of frames"},
        {"# comment\n\ntap", "script line 3: expected 'tap NAME'"},
        {"pref K int x", "script line 1: 'x' is not an int"},
        {"pref K bool 1", "script line 1: unknown type 'bool' (int, float or string)"},
        {"pref K", "script line 1: expected 'pref KEY int|float|string VALUE'"},
        {"dump now", "script line 1: expected 'dump'"},
        {"key", "script line 1: expected 'key NAME'"},
        {"key Tab Tab", "script line 1: expected 'key NAME'"},
        {"key tab",
         "script line 1: 'tab' is not a key name (Tab, Shift+Tab, Up, Down, Left, Right, "
         "Enter, Space or Escape)"},
    };
    for (const Case& c : cases) {
        auto r = quizdor::eng::ParseScript(c.script);
        auto* err = std::get_if<quizdor::eng::ScriptError>(&r);
        ASSERT_NE(err, nullptr) << c.script;
        EXPECT_EQ(err->Message(), c.message);
    }
    auto ok = quizdor::eng::ParseScript(
        "# a round\nscene joc\ntap A\n\nwait 1.5\nframes 3\npref NAME string Ion "
        "Popescu\ndump\r\n");
    ASSERT_TRUE(std::holds_alternative<std::vector<quizdor::eng::ScriptCommand>>(ok));
    auto& cmds = std::get<std::vector<quizdor::eng::ScriptCommand>>(ok);
    ASSERT_EQ(cmds.size(), 6u);
    EXPECT_EQ(cmds[4].value, "Ion Popescu");
    EXPECT_EQ(cmds[5].line, 8);
}

TEST(ScriptParse, LinesOfAnyWhitespaceAreBlank) {
    for (const char* script : {"\v", "\f\n \t\v\r\ndump", "\v# comment\ndump", "\x0b\x0c\n"}) {
        auto r = quizdor::eng::ParseScript(script);
        auto* cmds = std::get_if<std::vector<quizdor::eng::ScriptCommand>>(&r);
        ASSERT_NE(cmds, nullptr) << std::get<quizdor::eng::ScriptError>(r).Message();
        EXPECT_LE(cmds->size(), 1u);
    }
}

class AutomationTest : public quizdor::test::GameTest {
  protected:
    nlohmann::json Run(const std::string& script) {
        auto parsed = quizdor::eng::ParseScript(script);
        EXPECT_TRUE(std::holds_alternative<std::vector<quizdor::eng::ScriptCommand>>(parsed));
        std::ostringstream out;
        quizdor::eng::RunScript(*engine_,
                                std::get<std::vector<quizdor::eng::ScriptCommand>>(parsed), out);
        std::istringstream lines(out.str());
        nlohmann::json last;
        for (std::string l; std::getline(lines, l);) last = nlohmann::json::parse(l);
        return last;
    }
};

TEST_F(AutomationTest, DumpReportsSceneObjectsPrefsAndWhatHappenedSinceTheLastDump) {
    WriteCategory("Istorie", quizdor::test::Bank({quizdor::test::Q("i1", "B")}));
    StartEngine();
    auto d = Run("pref X int 3\npref Y string doi trei\ntap like\ndump");
    EXPECT_EQ(d["scene"], "meniu");
    EXPECT_EQ(d["prefs"]["X"], 3);
    EXPECT_EQ(d["prefs"]["Y"], "doi trei");
    EXPECT_EQ(d["urls"].size(), 1u);
    EXPECT_EQ(d["sounds"].back(), "tap");
    EXPECT_EQ(d["quit"], false);
    EXPECT_EQ(d["objects"]["joc"]["enabled"], true);
    EXPECT_EQ(d["objects"]["joc"]["button_active"], true);
    EXPECT_EQ(d["objects"]["MediaPlayer"]["active"], true) << "kept objects are listed too";
    auto again = Run("dump");
    EXPECT_TRUE(again["urls"].empty());
    EXPECT_TRUE(again["sounds"].empty());
}

TEST_F(AutomationTest, KeysMoveTheFocusAndTheDumpNamesIt) {
    WriteCategory("Istorie", quizdor::test::Bank({quizdor::test::Q("i1", "B")}));
    StartEngine("meniu",
                [](quizdor::eng::PreferenceStore& p) { p.SetInt("PREF_GDPR_POPUP_SHOWN", 1); });
    auto d = Run("dump");
    EXPECT_TRUE(d["focus"].is_null());
    EXPECT_EQ(Run("key Tab\ndump")["focus"], "joc");
    EXPECT_EQ(Run("key Down\nkey Down\ndump")["focus"], "OnlineButtonClick");
    EXPECT_EQ(Run("key Shift+Tab\ndump")["focus"], "categorii");
    d = Run("key Space\nwait 1\ndump");
    EXPECT_EQ(d["scene"], "CategoriesScene");
    EXPECT_EQ(d["focus"], "back") << "the ring moves to the new screen's first control";
    EXPECT_EQ(Run("key Escape\nwait 1\ndump")["scene"], "meniu");
}

TEST_F(AutomationTest, TapsOnMissingOrDisabledButtonsAreIgnoredWithAReason) {
    WriteCategory("Istorie",
                  quizdor::test::Bank({quizdor::test::Q("i1", "B"), quizdor::test::Q("i2", "C")}));
    StartEngine();
    auto d = Run(
        "tap nothing\ntap Title\ntap joc\ntap SpriteRaspunsFinal\ntap SpriteRaspunsFinal\ndump");
    std::vector<std::string> log = d["log"];
    auto has = [&](const std::string& s) {
        return std::find(log.begin(), log.end(), s) != log.end();
    };
    EXPECT_TRUE(has("tap nothing: ignored (no object named nothing)"));
    EXPECT_TRUE(has("tap Title: ignored (no button)"));
    EXPECT_TRUE(has("tap SpriteRaspunsFinal: ignored (button disabled)")) << d["log"].dump();
    EXPECT_EQ(d["scene"], "joc");
}

TEST_F(AutomationTest, BackOnTheMenuQuitsAndStopsTheScript) {
    WriteCategory("Istorie", quizdor::test::Bank({quizdor::test::Q("i1")}));
    StartEngine();
    std::ostringstream out;
    auto parsed =
        std::get<std::vector<quizdor::eng::ScriptCommand>>(quizdor::eng::ParseScript("back\ndump"));
    quizdor::eng::RunScript(*engine_, parsed, out);
    EXPECT_TRUE(engine_->services().quitRequested());
    EXPECT_EQ(out.str(), "") << "lines after the quit are skipped";
}

}  // namespace
