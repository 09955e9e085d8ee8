#include "engine/draw_list.h"
#include "engine/engine.h"
#include "engine/headless/automation.h"
#include "engine/log.h"
#include "engine/widgets/button.h"
#include "engine/widgets/label.h"
#include "engine/widgets/sprite.h"
#include "tests/support/scene_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <random>

namespace {

struct NeedsTitle : quizdor::eng::Controller {
    std::vector<quizdor::eng::Requirement> Requires() const override {
        return {{"Title", "label"}};
    }
};

// Counts the operations it was asked for; two of these in one scene both offer "click".
struct Clicker : quizdor::eng::Controller {
    int clicks = 0, pings = 0;
    Clicker() {
        Bind("click", [this] { ++clicks; });
        Bind("ping", [this] { ++pings; });
    }
};

// Its lookups are its requirements, and are found before Start.
struct LooksUp : quizdor::eng::Controller {
    quizdor::eng::Lookup<quizdor::eng::Label> title{this, "Title"};
    quizdor::eng::Lookup<quizdor::eng::Sprite> icon{this, "Icon"};
    bool sawBoth = false;
    void Start() override { sawBoth = title && icon && title->text == "Salut"; }
};

// Asks for a kind by a spelling that is no widget's key.
struct MisspeltKind : quizdor::eng::Controller {
    std::vector<quizdor::eng::Requirement> Requires() const override {
        return {{"Title", "alpha_tween"}};
    }
};

// On Start, a one-second timer and a one-second wait, each noting the frame it ended on.
struct Timed : quizdor::eng::Controller {
    uint64_t timerFrame = 0, waitFrame = 0;
    void Start() override {
        StartRepeating("once", 1, 100, [this] { timerFrame = world()->clock().frame(); });
        StartSequence(OneSecond());
    }
    quizdor::eng::Sequence OneSecond() {
        co_await quizdor::eng::Wait{1};
        waitFrame = world()->clock().frame();
    }
};

// A widget the engine does not know, registered from one place (the test).
struct Gauge : quizdor::eng::Component {
    float level = 0;
};

class SceneTest : public quizdor::test::SceneFixture {
  protected:
    void SetUp() override {
        SceneFixture::SetUp();
        Write("good", R"({"objects": [{"name": "Title", "label": {"text": "Salut"}},
                                      {"name": "Ctl", "controller": {"class": "NeedsTitle"}}]})");
        Register<NeedsTitle>("NeedsTitle");
        Register<Clicker>("Clicker");
        Register<LooksUp>("LooksUp");
        Register<MisspeltKind>("MisspeltKind");
        Register<Timed>("Timed");
    }
    // Loads `json` as scene "bad" and returns the error, or "" when it loaded.
    std::string LoadError(const std::string& json) {
        Write("bad", json);
        quizdor::eng::log::ClearAll();
        if (engine_->scenes().LoadNow("bad")) return "";
        return quizdor::eng::log::All().empty() ? "<nothing logged>"
                                                : quizdor::eng::log::All().back();
    }
};

TEST_F(SceneTest, BadSceneFilesAreRefusedWithTheirPlaceAndTheCurrentSceneStays) {
    ASSERT_TRUE(engine_->scenes().LoadNow("good"));
    struct Case {
        const char* json;
        const char* mustMention;
    };
    const Case cases[] = {
        {"{not json", "not valid JSON"},
        {R"({"objects": [{"name": "X", "label": {"size": "big"}}]})", "'size' must be a number"},
        {R"({"objects": [{"name": "X", "sprite": {}}]})", "'sprite' is required"},
        {R"({"objects": [{"name": "X", "buton": {}}]})", "unknown key 'buton'"},
        {R"({"objects": [{"label": {}}]})", "needs a 'name'"},
        {R"({"objects": [{"name": "X", "controller": {"class": "Nope"}}]})",
         "no controller class named 'Nope'"},
        {R"({"objects": [{"name": "Ctl", "controller": {"class": "NeedsTitle"}}]})",
         "needs an object named 'Title'"},
        {R"({"objects": [{"name": "Title"}, {"name": "Ctl", "controller": {"class": "NeedsTitle"}}]})",
         "needs a label on 'Title'"},
        {R"({"objects": [{"name": "X", "label": {"color": "red"}}]})", "must be a colour"},
    };
    for (const Case& c : cases) {
        Write("bad", c.json);
        quizdor::eng::log::ClearAll();
        EXPECT_FALSE(engine_->scenes().LoadNow("bad")) << c.json;
        ASSERT_FALSE(quizdor::eng::log::All().empty());
        const std::string msg = quizdor::eng::log::All().back();
        EXPECT_NE(msg.find("bad.json"), std::string::npos) << msg;
        EXPECT_NE(msg.find(c.mustMention), std::string::npos) << msg;
        EXPECT_EQ(engine_->scenes().current(), "good");
        auto* title = engine_->world().Find("Title");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->Get<quizdor::eng::Label>()->text, "Salut");
    }
}

TEST_F(SceneTest, UnknownOrUnsafeSceneNamesAreRefused) {
    ASSERT_TRUE(engine_->scenes().LoadNow("good"));
    for (const char* name : {"nosuch", "../scenes/good", "", "good/x"}) {
        quizdor::eng::log::ClearAll();
        EXPECT_FALSE(engine_->scenes().LoadNow(name));
        EXPECT_NE(quizdor::eng::log::All().back().find("no scene named"), std::string::npos);
        EXPECT_EQ(engine_->scenes().current(), "good");
    }
}

TEST_F(SceneTest, LoadingReplacesTheSceneButKeepsPersistentObjects) {
    ASSERT_TRUE(engine_->scenes().LoadNow("good"));
    quizdor::eng::Object* kept = engine_->world().Find("Title");
    kept->KeepAcrossScenes();
    quizdor::eng::Ref<quizdor::eng::Label> keptLabel(kept->Get<quizdor::eng::Label>());
    quizdor::eng::Ref<NeedsTitle> ctl(engine_->world().Find("Ctl")->Get<NeedsTitle>());
    int notified = 0;
    engine_->scenes().onLoaded.push_back([&](const std::string& n) { notified += n == "good"; });
    ASSERT_TRUE(engine_->scenes().LoadNow("good"));
    EXPECT_TRUE(keptLabel);
    EXPECT_FALSE(ctl) << "the old scene's objects are gone";
    EXPECT_EQ(notified, 1);
}

}  // namespace

namespace {

TEST_F(SceneTest, ButtonsBindWhenTheSceneLoadsOrTheSceneIsRefused) {
    // Two controllers both offer "click": a button inside one binds to it; elsewhere the
    // choice must be named.
    const char* two = R"({"objects": [
        {"name": "A", "controller": {"class": "Clicker"}, "children": [
            {"name": "InA", "button": {"call": "click"}}]},
        {"name": "B", "controller": {"class": "Clicker"}}%s]})";
    auto with = [&](const char* extra) {
        char buf[1024];
        std::snprintf(buf, sizeof buf, two, extra);
        return std::string(buf);
    };
    struct Case {
        const char* extra;
        const char* mustMention;  // empty: the scene loads
    };
    const Case cases[] = {
        {"", ""},
        {R"(, {"name": "Loose", "button": {"call": "click"}})",
         "'Loose'.button: 'call': the operation 'click' is offered by the controllers on 'A' and "
         "'B'"},
        {R"(, {"name": "Loose", "button": {"call": "nope"}})",
         "'Loose'.button: 'call': no controller offers the operation 'nope'"},
        {R"(, {"name": "Loose", "button": {"call": "click", "target": "Ghost"}})",
         "no object named 'Ghost'"},
        {R"(, {"name": "Loose", "button": {"call": "nope", "target": "B"}})",
         "no controller on 'B' offers the operation 'nope'"},
        {R"(, {"name": "Loose", "button": {"call": "click", "target": "B"}})", ""},
    };
    for (const Case& c : cases) {
        std::string error = LoadError(with(c.extra));
        if (*c.mustMention == 0) {
            EXPECT_EQ(error, "") << c.extra;
            continue;
        }
        EXPECT_NE(error.find("bad.json: objects[2] 'Loose'"), std::string::npos) << error;
        EXPECT_NE(error.find(c.mustMention), std::string::npos) << error;
    }
    // The last case loaded: each button calls the controller it was bound to.
    engine_->QueueClick(Get<quizdor::eng::Button>("InA"));
    engine_->QueueClick(Get<quizdor::eng::Button>("Loose"));
    engine_->Frame({});
    EXPECT_EQ(Get<Clicker>("A")->clicks, 1);
    EXPECT_EQ(Get<Clicker>("B")->clicks, 1);
}

TEST_F(SceneTest, LookupsAreTheRequirementsAndAreFoundBeforeStart) {
    const char* ctl = R"({"name": "Ctl", "controller": {"class": "LooksUp"}})";
    struct Case {
        std::string objects;
        const char* mustMention;
    };
    const Case cases[] = {
        {R"({"name": "Icon", "sprite": {"sprite": "dot"}})", "needs an object named 'Title'"},
        {R"({"name": "Title", "sprite": {"sprite": "dot"}}, {"name": "Icon", "sprite": {"sprite": "dot"}})",
         "needs a label on 'Title'"},
        {R"({"name": "Title", "label": {}}, {"name": "Icon", "label": {}})",
         "needs a sprite on 'Icon'"},
    };
    for (const Case& c : cases) {
        std::string error = LoadError(R"({"objects": [)" + c.objects + ", " + ctl + "]}");
        EXPECT_NE(error.find(c.mustMention), std::string::npos) << error;
    }
    EXPECT_EQ(LoadError(R"({"objects": [{"name": "Title", "label": {"text": "Salut"}},
                        {"name": "Icon", "sprite": {"sprite": "dot"}}, )" +
                        std::string(ctl) + "]}"),
              "");
    EXPECT_TRUE(Get<LooksUp>("Ctl")->sawBoth);
    // A kind spelt as no widget's key is refused, not silently unmet.
    std::string error = LoadError(R"({"objects": [{"name": "Title", "label": {}},
        {"name": "M", "controller": {"class": "MisspeltKind"}}]})");
    EXPECT_NE(error.find("'alpha_tween', which is no widget kind"), std::string::npos) << error;
}

TEST_F(SceneTest, AWidgetRegisteredInOnePlaceIsReadRequiredDrawnAndDumped) {
    engine_->widgets().Add<Gauge>({
        .key = "gauge",
        .fields = {"level"},
        .read = [](Gauge& g, const quizdor::eng::SceneFields& f) { g.level = f.Num("level", 0); },
        .draw =
            [](const Gauge& g, const quizdor::eng::DrawState& st, quizdor::eng::DrawList& out) {
                quizdor::eng::DrawCommand c{quizdor::eng::DrawCommand::kSprite};
                c.rect = st.rect;
                c.sprite = "gauge";
                c.fill = g.level;
                out.push_back(c);
            },
        .dump = [](const Gauge& g, quizdor::eng::DumpFields& j) { j.Set("level", g.level); },
    });
    EXPECT_THROW(engine_->widgets().Add<Gauge>({.key = "label"}), std::logic_error);
    EXPECT_NE(LoadError(R"({"objects": [{"name": "G", "gauge": {"lvl": 1}}]})")
                  .find("'G'.gauge: unknown key 'lvl'"),
              std::string::npos);
    ASSERT_EQ(LoadError(R"({"objects": [{"name": "G", "rect": [0, 0, 10, 10],
                                         "gauge": {"level": 0.25}}]})"),
              "");
    EXPECT_TRUE(engine_->widgets().Has(*engine_->world().Find("G"), "gauge"));
    auto list = quizdor::eng::BuildDrawList(engine_->world());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].sprite, "gauge");
    EXPECT_FLOAT_EQ(list[0].fill, 0.25f);
    auto dump = nlohmann::json::parse(quizdor::eng::Dump(*engine_));
    EXPECT_FLOAT_EQ(dump["objects"]["G"]["level"].get<float>(), 0.25f);
}

// The readers a widget of the game uses for lists of numbers and nested objects: each
// error names the place in the file and the key.
TEST(SceneFields, NumberListsAndNestedObjectsAreReadOrRefusedWithTheirPlace) {
    using quizdor::eng::SceneError;
    using quizdor::eng::SceneFields;
    struct Case {
        const char* json;
        const char* error;  // empty: read
    };
    const Case cases[] = {
        {R"({"at": [3, 4.5]})", ""},
        {R"({})", ""},
        {R"({"at": [3]})", "s.json: 'G'.gauge: 'at' must be [x, y]"},
        {R"({"at": [3, "4"]})", "s.json: 'G'.gauge: 'at' must be [x, y]"},
        {R"({"at": {"x": 3}})", "s.json: 'G'.gauge: 'at' must be [x, y]"},
        {R"({"style": 7})", "s.json: 'G'.gauge.style: expected an object"},
        {R"({"style": {"size": 1, "zz": 2}})", "s.json: 'G'.gauge.style: unknown key 'zz'"},
        {R"({"style": {"size": "big"}})", "s.json: 'G'.gauge.style: 'size' must be a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto j = nlohmann::json::parse(c.json);
        const SceneFields f(j, "s.json: 'G'.gauge", {"at", "style"});
        try {
            const auto at = f.Numbers("at", 2, "[x, y]");
            EXPECT_EQ(at.has_value(), j.contains("at"));
            if (at) {
                EXPECT_EQ(*at, (std::vector<float>{3, 4.5f}));
            }
            if (f.Has("style")) {
                const SceneFields style = f.Sub("style", {"size"});
                EXPECT_EQ(style.Num("size", 0), 1);
            }
            EXPECT_STREQ("", c.error);
        } catch (const SceneError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

TEST_F(SceneTest, ControllerClassesBelongToTheEngineTheyWereRegisteredWith) {
    ASSERT_TRUE(engine_->scenes().LoadNow("good"));
    quizdor::eng::Engine other(Config());
    quizdor::eng::log::ClearAll();
    EXPECT_FALSE(other.scenes().LoadNow("good"));
    EXPECT_NE(quizdor::eng::log::All().back().find("no controller class named 'NeedsTitle'"),
              std::string::npos);
}

TEST_F(SceneTest, SequencesAndTimersCountOnTheirOwnEnginesClock) {
    // Another engine, far ahead in time, must not lend its clock to this one's timers
    // and waits, even when they start outside a frame (in a scene load).
    Write("timed", R"({"objects": [{"name": "T", "controller": {"class": "Timed"}}]})");
    quizdor::eng::Engine other(Config());
    for (int i = 0; i < 30; ++i) engine_->Frame({});
    for (int i = 0; i < 600; ++i) other.Frame({});
    ASSERT_TRUE(engine_->scenes().LoadNow("timed"));
    for (int i = 0; i < 120; ++i) engine_->Frame({});
    auto* t = Get<Timed>("T");
    EXPECT_EQ(t->timerFrame, 90u);
    EXPECT_EQ(t->waitFrame, 90u);
}

}  // namespace
