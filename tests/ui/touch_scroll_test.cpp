// The touch-scrolled list: touch sequences through the engine's frame (the table), the
// automation mode's touch command and dump, the mouse-click log and its iPhone
// exception, the edges of the hit tests and the clamping of the GUI pass.

#include "engine/engine.h"
#include "engine/gui/gui.h"
#include "engine/headless/automation.h"
#include "engine/log.h"
#include "tests/support/scene_fixture.h"
#include "ui/gui_touch_scroll.h"
#include "ui/register.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>

namespace quizdor::test {
namespace {

// The list the tests use: window at (30, 150) 660 x 980, list at canvas (60, 220) of
// 600 x 840, rows of 84 px. With 100 rows the content is 8400 px: scroll 0..7560.
constexpr float kListTop = 220, kRow = 84, kMaxScroll = 100 * 84 - 840;

std::string ListScene(int rows, float scrollY = 0) {
    return R"({"name": "list", "objects": [{"name": "List", "rect": [0, 0, 0, 0],
        "touchScroll": {"numRows": )" +
           std::to_string(rows) + R"(, "rowSize": [600, 84], "windowMargin": [30, 150],
        "listMargin": [30, 70], "scrollPosition": [0, )" +
           std::to_string(scrollY) + R"(]}}]})";
}

class TouchScrollTest : public SceneFixture {
  protected:
    void Load(int rows = 100, float scrollY = 0) {
        ui::Install(*engine_);
        Write("list", ListScene(rows, scrollY));
        ASSERT_TRUE(engine_->scenes().LoadNow("list")) << eng::log::All().back();
        list_ = Get<ui::GUITouchScroll>("List");
        ASSERT_NE(list_, nullptr);
        engine_->Frame({});  // the first GUI pass lays the window out
        eng::log::TakeRecent();
    }
    // Lines logged since the last call that a row selection or click wrote.
    std::vector<std::string> RowLines() {
        std::vector<std::string> out;
        for (auto& l : eng::log::TakeRecent())
            if (l.find("Player ") != std::string::npos) out.push_back(l.substr(l.find("Player ")));
        return out;
    }
    ui::GUITouchScroll* list_ = nullptr;
};

// One frame of a sequence: touches (canvas pixels, top-left) or empty frames.
struct Step {
    enum Kind { touch, frames, twoFingers } kind = touch;
    eng::TouchPhase phase = eng::TouchPhase::began;
    float x = 360, y = 0;
    float dt = 1.f / 60;  // the time delta the touch reports
    int count = 1;        // frames
};
Step T(eng::TouchPhase p, float y, float dt = 1.f / 60) {
    return {Step::touch, p, 360, y, dt, 1};
}
Step Frames(int n) {
    Step s;
    s.kind = Step::frames;
    s.count = n;
    return s;
}
Step TwoFingers() {
    Step s;
    s.kind = Step::twoFingers;
    return s;
}
using P = eng::TouchPhase;

struct Case {
    const char* name;
    int rows;
    float startScroll;
    std::vector<Step> steps;
    int selected;
    std::optional<float> velocity;  // exact
    float scrollMin, scrollMax;     // where the list ends up
    std::vector<std::string> lines;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class TouchSequence : public TouchScrollTest, public ::testing::WithParamInterface<Case> {};

TEST_P(TouchSequence, EndsWhereExpected) {
    const Case& c = GetParam();
    Load(c.rows, c.startScroll);
    std::optional<eng::Vec2> last;
    for (const Step& s : c.steps) {
        if (s.kind == Step::frames) {
            for (int i = 0; i < s.count; ++i) engine_->Frame({});
            continue;
        }
        eng::InputFrame f;
        eng::Touch t;
        t.phase = s.phase;
        t.position = {s.x, eng::kCanvasHeight - s.y};
        if (last && s.phase != P::began)
            t.deltaPosition = {t.position.x - last->x, t.position.y - last->y};
        t.deltaTime = s.dt;
        if (s.kind == Step::touch) last = t.position;
        f.touches.push_back(t);
        if (s.kind == Step::twoFingers) {
            t.fingerId = 1;
            f.touches.push_back(t);
        }
        engine_->Frame(f);
    }
    EXPECT_EQ(list_->selected, c.selected);
    if (c.velocity) {
        EXPECT_EQ(list_->scrollVelocity, *c.velocity);
    }
    EXPECT_GE(list_->scrollPosition.y, c.scrollMin);
    EXPECT_LE(list_->scrollPosition.y, c.scrollMax);
    EXPECT_EQ(RowLines(), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, TouchSequence,
    ::testing::Values(
        // (400 - 220) / 84 = 2.1: row 2; at release it is logged and nothing glides.
        Case{"TapSelectsAndLogsTheRow",
             100,
             0,
             {T(P::began, 400), T(P::ended, 400), Frames(30)},
             -1,
             0.f,
             0,
             0,
             {"Player selected row 2"}},
        Case{"HeldTapKeepsTheRowSelected",
             100,
             0,
             {T(P::began, 400), T(P::stationary, 400), T(P::stationary, 400)},
             2,
             0.f,
             0,
             0,
             {}},
        // Up the screen by 10 + 90, then a last movement of 5 px: no glide.
        Case{"ShortDragFollowsTheFingerWithoutGliding",
             100,
             0,
             {T(P::began, 800), T(P::moved, 790), T(P::moved, 700), T(P::ended, 695), Frames(30)},
             -1,
             0.f,
             100,
             100,
             {}},
        // 10 px in 0.01 s: 1000 px/s, which slows to 0 over 0.75 s and covers about
        // 375 px (a little less in whole frames).
        Case{"FlickGlidesAbout375PixelsThenStops",
             100,
             0,
             {T(P::began, 900), T(P::moved, 890, 0.01f), T(P::ended, 880, 0.01f), Frames(50)},
             -1,
             0.f,
             10 + 355,
             10 + 380,
             {}},
        Case{"FlickIsStillGlidingBeforeThreeQuartersOfASecond",
             100,
             0,
             {T(P::began, 900), T(P::moved, 890, 0.01f), T(P::ended, 880, 0.01f), Frames(43)},
             -1,
             1000.f,
             10 + 300,
             10 + 380,
             {}},
        // Down the screen at the top: the speed flips on the first glide frame and the
        // list moves away from the end instead of past it.
        Case{"FlickPastTheFirstRowBouncesBack",
             100,
             0,
             {T(P::began, 500), T(P::moved, 510, 0.01f), T(P::ended, 520, 0.01f), Frames(1)},
             -1,
             1000.f,
             1,
             40,
             {}},
        Case{"FlickPastTheLastRowBouncesBack",
             100,
             kMaxScroll,
             {T(P::began, 900), T(P::moved, 890, 0.01f), T(P::ended, 880, 0.01f), Frames(1)},
             -1,
             -1000.f,
             kMaxScroll - 40,
             kMaxScroll - 1,
             {}},
        Case{"GlideEndsWithinTheContent",
             100,
             kMaxScroll - 50,
             {T(P::began, 900), T(P::moved, 890, 0.01f), T(P::ended, 880, 0.01f), Frames(60)},
             -1,
             0.f,
             0,
             kMaxScroll,
             {}},
        // Three rows end at 220 + 252 = 472: a tap at 482 is one past the last row.
        Case{"TapBelowTheLastRowGivesNumRows",
             3,
             0,
             {T(P::began, 482), T(P::ended, 482), Frames(1)},
             -1,
             0.f,
             0,
             0,
             {"Player selected row 3"}},
        Case{"TwoFingersClearTheSelection",
             100,
             0,
             {T(P::began, 400), TwoFingers()},
             -1,
             0.f,
             0,
             0,
             {}},
        // 10 + 77.8 after five glide frames, then two more with two fingers down.
        Case{"TwoFingersLetTheGlideGoOn",
             100,
             0,
             {T(P::began, 900), T(P::moved, 890, 0.01f), T(P::ended, 880, 0.01f), Frames(5),
              TwoFingers(), TwoFingers()},
             -1,
             1000.f,
             110,
             122,
             {}},
        Case{"TouchOutsideTheListSelectsNothing",
             100,
             0,
             {T(P::began, 1200), T(P::ended, 1200)},
             -1,
             0.f,
             0,
             0,
             {}},
        Case{"CancelledTouchLogsNothing",
             100,
             0,
             {T(P::began, 400), T(P::cancelled, 400), Frames(2)},
             -1,
             0.f,
             0,
             0,
             {}}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A drag that began below the list and ends inside it with a small last movement,
// during an earlier glide: that glide starts again at its first speed, timed from
// this release, instead of going on at the speed it had slowed to.
TEST_F(TouchScrollTest, DragFromOutsideRestartsAnEarlierGlide) {
    Load();
    auto touch = [&](P p, float y, float dy, float dt) {
        eng::InputFrame f;
        f.touches.push_back({0, p, {360, eng::kCanvasHeight - y}, {0, dy}, dt});
        engine_->Frame(f);
    };
    touch(P::began, 900, 0, 1.f / 60);
    touch(P::moved, 890, 10, 1.f / 60);
    touch(P::ended, 880, 10, 0.01f);
    ASSERT_EQ(list_->scrollVelocity, 1000);
    for (int i = 0; i < 30; ++i) engine_->Frame({});
    float before = list_->scrollPosition.y;
    engine_->Frame({});
    const float slowedStep = list_->scrollPosition.y - before;  // (1 - 31/45) of full speed
    touch(P::began, 1100, 0, 1.f / 60);                         // below the list (it ends at 1060)
    EXPECT_EQ(list_->scrollVelocity, 1000) << "a touch outside stops nothing";
    touch(P::moved, 1000, 100, 1.f / 60);
    touch(P::ended, 995, 5, 1.f / 60);
    EXPECT_EQ(list_->scrollVelocity, 1000);
    before = list_->scrollPosition.y;
    engine_->Frame({});
    const float restartedStep = list_->scrollPosition.y - before;
    EXPECT_NEAR(restartedStep, 1000.f / 60 * (1 - 1.f / 45), 0.05f);
    EXPECT_LT(slowedStep, restartedStep / 2);
}

TEST_F(TouchScrollTest, EdgesAndTruncationOfTheHitTests) {
    Load();
    auto at = [](float x, float canvasY) { return eng::Vec2{x, eng::kCanvasHeight - canvasY}; };
    struct Hit {
        float x, y;
        bool inside;
    } hits[] = {
        {60, 500, true},  {59.9f, 500, false},  {659.9f, 500, true},  {660, 500, false},
        {300, 220, true}, {300, 219.9f, false}, {300, 1059.9f, true}, {300, 1060, false},
    };
    for (const Hit& h : hits)
        EXPECT_EQ(list_->IsTouchInsideList(at(h.x, h.y)), h.inside) << h.x << ", " << h.y;

    struct Row {
        float scroll, y;
        int row;
    } rows[] = {
        {0, kListTop, 0},       {0, kListTop + 83.9f, 0},  {0, kListTop + 84, 1},
        {10, kListTop + 74, 1}, {10, kListTop + 73.9f, 0}, {0, kListTop + 84 * 99 + 1, 99},
        {kMaxScroll, 1059, 99}, {0, 1e30f, 100},
    };
    for (const Row& r : rows) {
        list_->scrollPosition.y = r.scroll;
        EXPECT_EQ(list_->TouchToRowIndex(at(300, r.y)), r.row) << r.scroll << ", " << r.y;
    }
}

TEST_F(TouchScrollTest, TheGuiPassClampsTheScrollPosition) {
    struct Clamp {
        int rows;
        float from, to;
    } cases[] = {{100, 99999, kMaxScroll}, {100, -50, 0}, {100, 1234, 1234}, {3, 40, 0}, {0, 5, 0}};
    for (const Clamp& c : cases) {
        Load(c.rows, c.from);
        EXPECT_FLOAT_EQ(list_->scrollPosition.y, c.to) << c.rows << " rows from " << c.from;
    }
}

// Only rows in the visible band are drawn, the selected one with the selected style.
TEST_F(TouchScrollTest, DrawsOnlyVisibleRowsAndTheSelectedStyle) {
    Load(100, 1000);
    list_->rowSelectedStyle.background = {1, 0, 0, 1};
    eng::InputFrame f;
    // (300 - 220 + 1000) / 84 = 12.9: row 12.
    f.touches.push_back({0, P::began, {360, eng::kCanvasHeight - 300}, {}, 1.f / 60});
    engine_->Frame(f);
    ASSERT_EQ(list_->selected, 12);
    const auto& drawn = eng::gui::HostOf(*engine_)->buttons();
    // Rows 11 (bottom at 1008 >= 1000) to 21 (top 1764 <= 1840).
    ASSERT_EQ(drawn.size(), 11u);
    EXPECT_EQ(drawn.front().label, "Row Number 11");
    EXPECT_EQ(drawn.back().label, "Row Number 21");
    for (const auto& b : drawn)
        EXPECT_EQ(b.style.background == list_->rowSelectedStyle.background,
                  b.label == "Row Number 12")
            << b.label;
    EXPECT_FLOAT_EQ(drawn[1].rect.y, kListTop + 12 * kRow - 1000);
}

// The list takes the player's text size and, in high contrast, white on black with a
// yellow selection, like every other screen.
TEST_F(TouchScrollTest, TheListFollowsTheTextSizeAndHighContrast) {
    Load(100, 1000);
    const float normal = list_->PresentedSkin().fontSize;
    EXPECT_FLOAT_EQ(normal, list_->optionsSkin.fontSize);
    engine_->presentation().textScale = 1.5f;
    engine_->presentation().highContrast = true;
    eng::InputFrame f;
    f.touches.push_back({0, P::began, {360, eng::kCanvasHeight - 300}, {}, 1.f / 60});
    engine_->Frame(f);
    ASSERT_EQ(list_->selected, 12);
    EXPECT_FLOAT_EQ(list_->PresentedSkin().fontSize, normal * 1.5f);
    const eng::Color black{0, 0, 0, 1}, white{1, 1, 1, 1};
    EXPECT_EQ(list_->PresentedSkin().window.background, black);
    for (const auto& b : eng::gui::HostOf(*engine_)->buttons()) {
        if (b.label == "Row Number 12") {
            EXPECT_EQ(b.style.text, black) << "dark text on the yellow selection";
            EXPECT_NE(b.style.background, black);
        } else {
            EXPECT_EQ(b.style.background, black) << b.label;
            EXPECT_EQ(b.style.text, white) << b.label;
        }
    }
    // Back to the normal look as soon as the settings are.
    engine_->presentation().textScale = 1;
    engine_->presentation().highContrast = false;
    engine_->Frame({});
    EXPECT_FLOAT_EQ(list_->PresentedSkin().fontSize, normal);
    EXPECT_EQ(list_->PresentedSkin().window.background, list_->optionsSkin.window.background);
    for (const auto& b : eng::gui::HostOf(*engine_)->buttons()) {
        if (b.label != "Row Number 12") {
            EXPECT_NE(b.style.background, black) << b.label;
        }
    }
}

// A mouse click on a row is logged everywhere but on an iPhone, where the tap has
// already been logged by the touch handling.
TEST_F(TouchScrollTest, MouseClickOnARowIsLoggedExceptOnAnIPhone) {
    for (const char* platform : {"Linux", "Android", "iPhone"}) {
        Load();
        engine_->services().SetPlatform(platform);
        eng::InputFrame move, down, up;
        move.pointers.push_back({eng::PointerEvent::move, 360, 400, 0});
        down.pointers.push_back({eng::PointerEvent::down, 360, 400, 0});
        up.pointers.push_back({eng::PointerEvent::up, 360, 400, 0});
        engine_->Frame(move);
        engine_->Frame(down);
        engine_->Frame(up);
        std::vector<std::string> expected;
        if (std::string(platform) != "iPhone") expected = {"Player mouse-clicked on row 2"};
        EXPECT_EQ(RowLines(), expected) << platform;
    }
}

// A press and its release within one frame still make a click: the release waits.
TEST_F(TouchScrollTest, PressAndReleaseInOneFrameStillClick) {
    Load();
    eng::InputFrame f;
    f.pointers = {{eng::PointerEvent::down, 360, 500, 0}, {eng::PointerEvent::up, 360, 500, 0}};
    engine_->Frame(f);
    engine_->Frame({});
    EXPECT_EQ(RowLines(), std::vector<std::string>{"Player mouse-clicked on row 3"});
}

// The automation mode: touch commands in canvas pixels from the top-left, movement
// from the previous command; the dump shows scroll, selected and velocity.
TEST_F(TouchScrollTest, AutomationTouchCommandsAndDump) {
    Load();
    auto parsed = eng::ParseScript(
        "touch began 360 900\ndump\ntouch moved 360 880\ntouch ended 360 860\ndump\n");
    ASSERT_TRUE(std::holds_alternative<std::vector<eng::ScriptCommand>>(parsed));
    std::ostringstream out;
    eng::RunScript(*engine_, std::get<std::vector<eng::ScriptCommand>>(parsed), out);
    std::istringstream lines(out.str());
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    auto a = nlohmann::json::parse(first)["objects"]["List"];
    auto b = nlohmann::json::parse(second)["objects"]["List"];
    // (900 - 220) / 84 = 8.1
    EXPECT_EQ(a["selected"], 8);
    EXPECT_EQ(a["scroll"], nlohmann::json::array({0.0, 0.0}));
    EXPECT_EQ(b["selected"], -1);
    // 20 px up the screen in one frame of 1/60 s; the 1199 is the float quotient
    // truncated toward zero.
    EXPECT_NEAR(b["velocity"].get<double>(), 1200, 1.01);
    EXPECT_FLOAT_EQ(b["scroll"][1].get<float>(), 20);
}

}  // namespace
}  // namespace quizdor::test
