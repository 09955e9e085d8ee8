// The toolkit's newer widgets on a small scene of their own: input field, drop-down,
// toggle, grid and templates, the localisation table, and their automation commands.
#include "engine/headless/automation.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/widgets/dropdown.h"
#include "engine/widgets/grid.h"
#include "engine/widgets/input_field.h"
#include "engine/widgets/label.h"
#include "engine/widgets/sprite.h"
#include "engine/widgets/template.h"
#include "engine/widgets/toggle.h"
#include "tests/support/game_fixture.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace {

namespace eng = quizdor::eng;

// A controller that records the operations its widgets call and the control each was
// handed.
class Recorder : public eng::Controller {
  public:
    Recorder() {
        Bind("changed", [this](eng::Component& sender) {
            auto* d = dynamic_cast<eng::DropDown*>(&sender);
            calls.push_back("changed:" + (d ? d->value : "?"));
            senders.push_back(&sender);
        });
        Bind("flip", [this](eng::Component& sender) {
            auto* t = dynamic_cast<eng::Toggle*>(&sender);
            calls.push_back(std::string("flip:") + (t && t->isOn() ? "on" : "off"));
            senders.push_back(&sender);
        });
    }
    static inline std::vector<std::string> calls;
    static inline std::vector<eng::Component*> senders;
};

constexpr const char* kScene = R"({"objects": [
  {"name": "Ctl", "controller": {"class": "Recorder"}},
  {"name": "Field", "rect": [0, 0, 400, 100], "input": {"label": "Text", "maxLength": 5, "counter": "Count"},
   "children": [{"name": "Text", "rect": [0, 0, 400, 100], "label": {"text": "Scrie", "placeholder": "Scrie"}}]},
  {"name": "Count", "rect": [0, 100, 100, 40], "label": {"text": ""}},
  {"name": "Free", "rect": [0, 200, 400, 100], "input": {"multiline": true}, "label": {"text": ""}},
  {"name": "Pick", "rect": [0, 400, 400, 80], "dropdown": {"options": ["A", "B", "C", "D"], "call": "changed"}},
  {"name": "Switch", "rect": [0, 600, 200, 80], "sprite": {"sprite": "white"},
   "toggle": {"call": "flip", "onColor": "#00ff00", "offColor": "#ff0000", "stateLabel": "State"},
   "children": [{"name": "State", "rect": [0, 0, 100, 80], "label": {"text": ""}}]},
  {"name": "List", "rect": [0, 800, 720, 400], "grid": {"columns": 2, "cellWidth": 360, "cellHeight": 50},
   "children": [{"name": "Row", "template": true, "rect": [0, 0, 360, 50],
                 "children": [{"name": "RowText", "label": {"text": "rând"}}]}]},
  {"name": "Hello", "rect": [0, 0, 10, 10], "label": {"key": "greeting"}}
]})";

class WidgetsTest : public quizdor::test::GameTest {
  protected:
    void SetUp() override {
        GameTest::SetUp();
        Recorder::calls.clear();
        Recorder::senders.clear();
        std::ofstream(dataRoot_ / "scenes" / "widgets.json") << kScene;
        std::ofstream(dataRoot_ / "i18n" / "Romanian.json") << R"({"greeting": "Bună"})";
        StartEngine("meniu");
        engine_->scenes().RegisterController("Recorder",
                                             [] { return std::make_unique<Recorder>(); });
        ASSERT_TRUE(engine_->scenes().LoadNow("widgets")) << eng::log::All().back();
    }
    eng::InputField* Field(const char* n = "Field") { return Get<eng::InputField>(n); }
    void Type(const std::string& text, std::vector<eng::Key> keys = {}) {
        eng::InputFrame f;
        f.text = text;
        f.keysDown = std::move(keys);
        engine_->Frame(f);
    }
    void Pointer(eng::PointerEvent::Kind k, float x, float y) {
        eng::InputFrame f;
        f.pointers.push_back({k, x, y, 0});
        engine_->Frame(f);
    }
    void Click(float x, float y) {
        Pointer(eng::PointerEvent::down, x, y);
        Pointer(eng::PointerEvent::up, x, y);
    }
};

TEST_F(WidgetsTest, FieldEditsWholeCharactersAndKeepsItsLimit) {
    Click(100, 50);
    ASSERT_EQ(engine_->focused(), Field());
    EXPECT_EQ(Text("Count"), "0/5");
    Type("șțăî");
    EXPECT_EQ(Text("Text"), "șțăî");
    Type("", {eng::Key::backspace});
    EXPECT_EQ(Text("Text"), "șță");
    Type("", {eng::Key::home, eng::Key::del});
    EXPECT_EQ(Text("Text"), "ță");
    Type("abcdef");  // three fit
    EXPECT_EQ(Text("Text"), "abcță");
    EXPECT_EQ(Text("Count"), "5/5");
    Type("", {eng::Key::end, eng::Key::left, eng::Key::backspace});
    EXPECT_EQ(Text("Text"), "abcă");
    Type("x\n\x01y");  // a one-line field drops line breaks and control characters
    EXPECT_EQ(Text("Text"), "abcxă");
}

TEST_F(WidgetsTest, EmptyFieldShowsItsPlaceholderAndReadsEmpty) {
    EXPECT_EQ(Field()->Text(), "");
    Click(100, 50);
    Type("ab");
    Type("", {eng::Key::backspace, eng::Key::backspace});
    EXPECT_EQ(Text("Text"), "Scrie");
    EXPECT_EQ(Field()->Text(), "");
    // Game code resetting the label is seen by the next key.
    Type("zz");
    Get<eng::Label>("Text")->text = "Scrie";
    Type("q");
    EXPECT_EQ(Text("Text"), "q");
}

TEST_F(WidgetsTest, MalformedTypedBytesNeverReachTheLabelAsInvalidUtf8) {
    Click(100, 250);
    Type(std::string("a\xff\xc3") + "b\nc");
    EXPECT_EQ(Get<eng::Label>("Free")->text,
              "a\xEF\xBF\xBD\xEF\xBF\xBD"
              "b\nc");
}

TEST_F(WidgetsTest, FocusedFieldTakesTheKeysAndATapElsewhereEndsIt) {
    Click(100, 50);
    Type("a", {eng::Key::a, eng::Key::enter});  // Enter ends a one-line field's focus
    EXPECT_EQ(engine_->focused(), nullptr);
    EXPECT_EQ(Text("Text"), "a");
    Click(100, 50);
    Click(600, 1250);  // nothing there
    EXPECT_EQ(engine_->focused(), nullptr);
    Click(100, 50);
    Type("", {eng::Key::back});  // the back key only closes the keyboard
    EXPECT_EQ(engine_->focused(), nullptr);
    EXPECT_EQ(engine_->scenes().current(), "widgets");
}

TEST_F(WidgetsTest, DropDownOpensPicksAndNotifiesWithItself) {
    Click(100, 440);
    auto* d = Get<eng::DropDown>("Pick");
    ASSERT_TRUE(d->isOpen());
    EXPECT_NE(engine_->InputHolder(), nullptr);
    Tap("Pick_option_C");
    EXPECT_FALSE(d->isOpen());
    EXPECT_EQ(d->value, "C");
    EXPECT_EQ(Recorder::calls, std::vector<std::string>{"changed:C"});
    EXPECT_EQ(Recorder::senders, std::vector<eng::Component*>{d});
    // An outside tap closes it with no change.
    Click(100, 440);
    ASSERT_TRUE(d->isOpen());
    Click(5, 5);
    EXPECT_FALSE(d->isOpen());
    EXPECT_EQ(d->value, "C");
    EXPECT_EQ(Recorder::calls.size(), 1u);
}

TEST_F(WidgetsTest, DropDownGoingWithItsScreenTakesItsListAlong) {
    Click(100, 440);
    ASSERT_NE(engine_->world().Find("Pick_list"), nullptr);
    engine_->scenes().LoadNow("widgets");
    Frames(1);
    EXPECT_FALSE(Get<eng::DropDown>("Pick")->isOpen());
    EXPECT_EQ(engine_->InputHolder(), nullptr);
}

TEST_F(WidgetsTest, TogglePressFlipsBeforeItsHandlerAndShowsItsState) {
    Get<eng::Toggle>("Switch")->SetIsOnWithoutNotify(true);
    EXPECT_TRUE(Recorder::calls.empty());
    EXPECT_EQ(Text("State"), "Pornit");
    Click(100, 640);
    EXPECT_EQ(Recorder::calls, std::vector<std::string>{"flip:off"});
    EXPECT_EQ(Recorder::senders, std::vector<eng::Component*>{Get<eng::Toggle>("Switch")});
    EXPECT_EQ(Text("State"), "Oprit");
    EXPECT_EQ(Get<eng::Sprite>("Switch")->color.r, 1);
}

TEST_F(WidgetsTest, TemplateCopiesArrangedByTheGrid) {
    eng::Object* list = engine_->world().Find("List");
    auto* t = engine_->world().Find("Row")->Get<eng::Template>();
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(engine_->world().Find("Row")->activeSelf());
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(engine_->scenes().Instantiate(*t, *list, "Row" + std::to_string(i)), nullptr);
    list->Get<eng::Grid>()->reposition = true;
    Frames(1);
    eng::Object* r2 = list->FindChild("Row2");
    ASSERT_NE(r2, nullptr);
    EXPECT_EQ(r2->rect.x, 0);
    EXPECT_EQ(r2->rect.y, 50);
    EXPECT_EQ(list->FindChild("Row1")->rect.x, 360);
    EXPECT_EQ(r2->FindChild("RowText")->Get<eng::Label>()->text, "rând");
}

TEST_F(WidgetsTest, LocalisedLabelsAndMissingKeys) {
    EXPECT_EQ(Text("Hello"), "Bună");
    EXPECT_EQ(engine_->localisation().Get("nope"), "nope");
    engine_->localisation().Get("nope");
    int warnings = 0;
    for (auto& l : eng::log::All()) warnings += l.find("'nope'") != std::string::npos;
    EXPECT_EQ(warnings, 1);
}

TEST_F(WidgetsTest, MalformedLocalisationFilesKeepTheTableAndNameTheFile) {
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {{"{\"a\": ", "not valid JSON"},
                 {"[1]", "expected an object"},
                 {"{\"a\": 3}", "the value of 'a'"},
                 {"{\"a\": 1E666}", "not valid JSON"}};
    for (auto& c : cases) {
        std::ofstream(dataRoot_ / "i18n" / "Bad.json") << c.text;
        eng::log::ClearAll();
        EXPECT_FALSE(engine_->localisation().Load(dataRoot_ / "i18n", "Bad"));
        ASSERT_FALSE(eng::log::All().empty());
        EXPECT_NE(eng::log::All().back().find("Bad.json"), std::string::npos) << c.text;
        EXPECT_NE(eng::log::All().back().find(c.says), std::string::npos) << eng::log::All().back();
        EXPECT_EQ(engine_->localisation().Get("greeting"), "Bună");
        EXPECT_EQ(engine_->localisation().language(), "Romanian");
    }
}

TEST_F(WidgetsTest, SceneErrorsForTheNewWidgetsNameTheirPlace) {
    struct Case {
        const char* object;
        const char* says;
    } cases[] = {
        {R"({"name": "X", "dropdown": {"options": []}})", "'options' must be a non-empty list"},
        {R"({"name": "X", "dropdown": {"options": ["a", 2]}})", "every entry of 'options'"},
        {R"({"name": "X", "input": {"maxLength": 2.5}})", "'maxLength' must be a whole number"},
        {R"({"name": "X", "button": {"call": "a"}, "toggle": {"call": "b"}})", "not both"},
        {R"({"name": "X", "label": {"text": "a", "key": "b"}})", "either 'text' or 'key'"},
        {R"({"name": "X", "template": true})", "must be the child"},
    };
    for (auto& c : cases) {
        std::ofstream(dataRoot_ / "scenes" / "bad.json") << "{\"objects\": [" << c.object << "]}";
        eng::log::ClearAll();
        EXPECT_FALSE(engine_->scenes().LoadNow("bad")) << c.object;
        ASSERT_FALSE(eng::log::All().empty());
        EXPECT_NE(eng::log::All().back().find(c.says), std::string::npos) << eng::log::All().back();
        EXPECT_NE(eng::log::All().back().find("'X'"), std::string::npos) << eng::log::All().back();
        EXPECT_EQ(engine_->scenes().current(), "widgets");
    }
}

TEST_F(WidgetsTest, AutomationTypesSelectsAndDumpsTheWidgets) {
    auto parsed = eng::ParseScript(
        "type Text ab\\nc\n"
        "type Free line 1\\nline 2\n"
        "select Pick D\n"
        "select Pick Z\n"
        "tap Switch\n"
        "settle 0.2\n"
        "dump\n");
    ASSERT_TRUE(std::holds_alternative<std::vector<eng::ScriptCommand>>(parsed));
    std::ostringstream out;
    eng::RunScript(*engine_, std::get<0>(parsed), out);
    auto d = nlohmann::json::parse(out.str());
    EXPECT_EQ(d["objects"]["Text"]["text"], "abc");  // a one-line field: no line break
    EXPECT_EQ(d["objects"]["Free"]["text"], "line 1\nline 2");
    EXPECT_EQ(d["objects"]["Pick"]["value"], "D");
    EXPECT_EQ(d["objects"]["Pick"]["options"].size(), 4u);
    EXPECT_EQ(d["objects"]["Switch"]["on"], true);
    EXPECT_EQ(Recorder::calls, (std::vector<std::string>{"changed:D", "flip:on"}));
    bool refused = false;
    for (auto& l : d["log"])
        refused = refused || l.get<std::string>().find("'Z' is not one of") != std::string::npos;
    EXPECT_TRUE(refused);
}

TEST(AutomationParse, NewCommandsRefuseMalformedLines) {
    struct Case {
        const char* line;
        const char* says;
    } cases[] = {
        {"type", "expected 'type NAME TEXT'"},
        {"select Pick", "expected 'select NAME VALUE'"},
        {"settle x", "is not a number of seconds"},
        {"sleep", "expected 'sleep SECONDS'"},
        {"settle 1 2", "expected 'settle [SECONDS]'"},
        {"type A x\\q", "bad escape"},
        {"quit now", "expected 'quit'"},
    };
    for (auto& c : cases) {
        auto parsed = eng::ParseScript(std::string("dump\n") + c.line + "\n");
        auto* err = std::get_if<eng::ScriptError>(&parsed);
        ASSERT_NE(err, nullptr) << c.line;
        EXPECT_EQ(err->line, 2) << c.line;
        EXPECT_NE(err->what.find(c.says), std::string::npos) << c.line << ": " << err->what;
    }
}

TEST_F(WidgetsTest, SettleWaitsForBusyWorkAndSaysWhenItTimesOut) {
    int polls = 0;
    engine_->services().AddBusyProbe("test", [&] { return ++polls < 5; });
    auto script = std::get<0>(eng::ParseScript("settle 5\nsettle 0.1\n"));
    std::ostringstream out;
    eng::RunScript(*engine_, {script[0]}, out);
    EXPECT_GE(polls, 5);
    engine_->services().AddBusyProbe("test", [] { return true; });
    eng::log::ClearAll();
    eng::RunScript(*engine_, {script[1]}, out);
    ASSERT_FALSE(eng::log::All().empty());
    EXPECT_EQ(eng::log::All().back(), "settle: timed out");
}

}  // namespace
