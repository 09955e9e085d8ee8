// The GUI facade's guards: a component that throws in the middle of its window is
// logged and closed up, so the others still draw; controls outside a pass are refused
// instead of reaching a GUI with no frame.

#include "engine/engine.h"
#include "engine/gui/gui.h"
#include "engine/log.h"
#include "tests/support/scene_fixture.h"
#include "ui/gui_touch_scroll.h"
#include "ui/register.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quizdor::test {
namespace {

struct Throwing : eng::GuiComponent {
    int passes = 0;
    void OnGUI() override {
        ++passes;
        eng::gui::Window(7, {0, 0, 100, 100}, "broken", [](int) {
            eng::gui::BeginScrollView({0, 0, 50, 50}, {}, {0, 0, 50, 500});
            throw std::runtime_error("row source gone");
        });
    }
};

TEST(GuiFacade, ControlsOutsideAPassAreRefused) {
    EXPECT_THROW(eng::gui::Button({0, 0, 10, 10}, "x"), std::logic_error);
    EXPECT_THROW(eng::gui::BeginScrollView({}, {}, {}), std::logic_error);
    EXPECT_THROW(eng::gui::Window(0, {}, "w", nullptr), std::logic_error);
}

class GuiFacadeTest : public SceneFixture {};

TEST_F(GuiFacadeTest, AThrowingComponentIsLoggedAndTheOthersStillDraw) {
    ui::Install(*engine_);
    Write("s", R"({"name": "s", "objects": [{"name": "List", "rect": [0, 0, 0, 0],
        "touchScroll": {"numRows": 5, "rowSize": [600, 84], "windowMargin": [30, 150],
        "listMargin": [30, 70]}}]})");
    ASSERT_TRUE(engine_->scenes().LoadNow("s"));
    auto* bad = engine_->world().CreateRoot("Bad")->Add<Throwing>();
    // A second list after the broken one in the pass.
    auto* after = engine_->world().CreateRoot("After")->Add<ui::GUITouchScroll>();
    after->numRows = 3;
    after->rowSize = {300, 84};
    after->windowMargin = {300, 300};
    for (int i = 0; i < 3; ++i) engine_->Frame({});
    EXPECT_EQ(bad->passes, 3);
    EXPECT_EQ(eng::gui::HostOf(*engine_)->buttons().size(), 5u + 3u)
        << "the lists before and after it still draw";
    int errors = 0;
    for (const auto& l : eng::log::All())
        errors += l.find("Bad: GUI: row source gone") != std::string::npos;
    EXPECT_EQ(errors, 3);
}

// Draws one button, after running another engine's frame (and so its GUI pass) from
// inside its own pass.
struct Nesting : eng::GuiComponent {
    eng::Engine* other = nullptr;
    void OnGUI() override {
        if (other) other->Frame({});
        eng::gui::Button({0, 0, 100, 50}, "outer");
    }
};
struct Plain : eng::GuiComponent {
    void OnGUI() override { eng::gui::Button({0, 0, 100, 50}, "inner"); }
};

TEST_F(GuiFacadeTest, EachEngineKeepsItsOwnPass) {
    eng::Engine second(Config());
    ui::Install(*engine_);
    ui::Install(second);
    second.world().CreateRoot("Inner")->Add<Plain>();
    engine_->world().CreateRoot("Outer")->Add<Nesting>()->other = &second;
    engine_->Frame({});
    ASSERT_EQ(eng::gui::HostOf(second)->buttons().size(), 1u);
    EXPECT_EQ(eng::gui::HostOf(second)->buttons()[0].label, "inner");
    ASSERT_EQ(eng::gui::HostOf(*engine_)->buttons().size(), 1u)
        << "the outer pass still draws after the inner one ended";
    EXPECT_EQ(eng::gui::HostOf(*engine_)->buttons()[0].label, "outer");
}

}  // namespace
}  // namespace quizdor::test
