// The keyboard focus ring: the order it walks, the arrows' neighbours, activation,
// drop-down lists and input fields reached by keys, and the ring in the draw list.

#include "engine/draw_list.h"
#include "engine/engine.h"
#include "engine/widgets/dropdown.h"
#include "engine/widgets/input_field.h"
#include "engine/widgets/label.h"
#include "tests/support/scene_fixture.h"

#include <gtest/gtest.h>

namespace {

namespace eng = quizdor::eng;
using eng::Key;

// Records the name of each operation called, in order, so a test can compare the whole list and
// notice extra calls as well as missing ones. "off" is bound too, so activating the disabled
// button would show up there.
struct Grid : eng::Controller {
    std::vector<std::string> calls;
    Grid() {
        for (const char* op : {"a", "b", "c", "d", "off", "picked"})
            Bind(op, [this, op] { calls.push_back(op); });
    }
};

class NavigationTest : public quizdor::test::SceneFixture {
  protected:
    void SetUp() override {
        SceneFixture::SetUp();
        // A 2 x 2 grid of buttons (D has the Enter shortcut), a disabled one, a
        // drop-down and a one-line input field below them.
        Write("grid", R"({"objects": [{"name": "G", "rect": [0, 0, 720, 1280],
            "controller": {"class": "Grid"}, "children": [
            {"name": "A", "rect": [0, 0, 300, 100], "button": {"call": "a"}},
            {"name": "B", "rect": [400, 0, 300, 100], "button": {"call": "b"}},
            {"name": "C", "rect": [0, 200, 300, 100], "button": {"call": "c"}},
            {"name": "D", "rect": [400, 200, 300, 100], "button": {"call": "d", "keys": ["enter"]}},
            {"name": "Off", "rect": [0, 400, 300, 100], "button": {"call": "off", "enabled": false}},
            {"name": "Pick", "rect": [0, 600, 300, 100],
             "dropdown": {"options": ["x", "y", "z"], "value": "x", "call": "picked"}},
            {"name": "Field", "rect": [0, 800, 600, 100], "input": {"label": "FieldText"},
             "children": [{"name": "FieldText", "rect": [0, 0, 600, 100], "label": {"text": ""}}]}
            ]}]})");
        // Registered before the load, since the scene text names this class as its controller.
        Register<Grid>("Grid");
        ASSERT_TRUE(engine_->scenes().LoadNow("grid"));
        grid_ = Get<Grid>("G");
    }
    // Sends one frame with all the keys given. Several keys in one call are handled in order
    // within that frame: two Tabs move the ring two steps.
    void Keys(std::vector<Key> keys, std::string text = {}) {
        eng::InputFrame f;
        f.keysDown = std::move(keys);
        f.text = std::move(text);
        engine_->Frame(f);
    }
    // Name gives no value while the ring is hidden, which the tests read as "(none)".
    std::string Focused() { return engine_->navigation().Name().value_or("(none)"); }
    Grid* grid_ = nullptr;
};

TEST_F(NavigationTest, TabWalksTheLiveControlsInOrderAndWraps) {
    EXPECT_EQ(Focused(), "(none)") << "no ring before a navigation key";
    std::vector<std::string> walked;
    // Six live controls and one more Tab to see the ring wrap round to A.
    for (int i = 0; i < 7; ++i) {
        Keys({Key::tab});
        walked.push_back(Focused());
    }
    // The disabled button is skipped; after the field, back to the first.
    EXPECT_EQ(walked, (std::vector<std::string>{"A", "B", "C", "D", "Pick", "Field", "A"}));
    // From A, going backwards wraps to the last control.
    Keys({Key::shiftTab});
    EXPECT_EQ(Focused(), "Field");
    Keys({Key::shiftTab});
    EXPECT_EQ(Focused(), "Pick");
}

TEST_F(NavigationTest, ArrowsMoveToTheNearestControlThatWay) {
    struct Case {
        std::vector<Key> path;
        const char* expected;
    } cases[] = {
        {{Key::right}, "B"},
        {{Key::down}, "C"},
        {{Key::down, Key::right}, "D"},
        {{Key::right, Key::down}, "D"},
        {{Key::right, Key::down, Key::left}, "C"},
        {{Key::right, Key::down, Key::up}, "B"},
        // Nothing further up: the previous control, wrapping to the last.
        {{Key::up}, "Field"},
        {{Key::down, Key::down}, "Pick"},
    };
    // Loading the scene afresh puts the ring back at A, so no case depends on where the last one
    // ended.
    for (const Case& c : cases) {
        ASSERT_TRUE(engine_->scenes().LoadNow("grid"));
        // The ring shown before a scene change moves to the new screen's first control.
        Keys({});
        // Only needed while no ring has been shown yet. In later passes it is already on A, and
        // another Tab would move it to B.
        if (Focused() == "(none)") Keys({Key::tab});
        ASSERT_EQ(Focused(), "A");
        // One frame for each key, so every step starts from where the last one left the ring.
        for (Key k : c.path) Keys({k});
        EXPECT_EQ(Focused(), c.expected)
            << "path of " << c.path.size() << " keys to " << c.expected;
    }
}

TEST_F(NavigationTest, EnterAndSpaceActivateTheFocusedControlOnly) {
    grid_ = Get<Grid>("G");
    Keys({Key::enter});  // no ring: Enter is D's shortcut
    EXPECT_EQ(grid_->calls, (std::vector<std::string>{"d"}));
    Keys({Key::tab, Key::tab});  // ring on B
    // D's Enter shortcut must stay silent while the ring is on B; the list below would otherwise
    // gain a second "d".
    Keys({Key::enter});
    Keys({Key::space});
    EXPECT_EQ(grid_->calls, (std::vector<std::string>{"d", "b", "b"}));

    // A press hides the ring; the next key shows it on the control pressed.
    eng::InputFrame f;
    // The point (100, 250) is inside C, which spans 0 to 300 across and 200 to 300 down.
    f.pointers = {{eng::PointerEvent::down, 100, 250, 0}, {eng::PointerEvent::up, 100, 250, 0}};
    engine_->Frame(f);
    EXPECT_EQ(Focused(), "(none)");
    EXPECT_EQ(grid_->calls.back(), "c");
    // This Tab only brings the ring back on C; it takes the next one to move on to D.
    Keys({Key::tab});
    EXPECT_EQ(Focused(), "C");
    Keys({Key::tab});
    EXPECT_EQ(Focused(), "D");
}

TEST_F(NavigationTest, ADropDownIsOpenedPickedAndClosedByKeys) {
    auto* pick = Get<eng::DropDown>("Pick");
    // Five steps through A, B, C and D to the drop-down.
    for (int i = 0; i < 5; ++i) Keys({Key::tab});
    ASSERT_EQ(Focused(), "Pick");
    Keys({Key::enter});
    ASSERT_TRUE(pick->isOpen());
    // x is both the first option and the current value, so this check does not tell which of the
    // two decides where the ring starts.
    EXPECT_EQ(Focused(), "Pick_option_x") << "the ring goes into the open list";
    Keys({Key::down});
    EXPECT_EQ(Focused(), "Pick_option_y");
    Keys({Key::tab});
    EXPECT_EQ(Focused(), "Pick_option_z") << "the list keeps the ring while it is open";
    // Picks the option under the ring, z, closes the list and calls "picked" once.
    Keys({Key::enter});
    EXPECT_FALSE(pick->isOpen());
    EXPECT_EQ(pick->value, "z");
    EXPECT_EQ(grid_->calls, (std::vector<std::string>{"picked"}));
    EXPECT_EQ(Focused(), "Pick") << "the ring returns to the drop-down";

    // Space opens the list just as Enter did above.
    Keys({Key::space});
    ASSERT_TRUE(pick->isOpen());
    Keys({Key::back});
    EXPECT_FALSE(pick->isOpen()) << "Escape closes the list without a pick";
    EXPECT_EQ(pick->value, "z");
    EXPECT_EQ(Focused(), "Pick");
}

TEST_F(NavigationTest, AFieldTakesTypingUntilTabMovesOn) {
    for (int i = 0; i < 6; ++i) Keys({Key::tab});
    ASSERT_EQ(Focused(), "Field");
    // The ring alone does not start typing: Enter has to give the field the text focus first.
    Keys({Key::enter});
    ASSERT_NE(engine_->focused(), nullptr);
    // Text arrives in the frame separately from key presses, so no key is sent with it.
    Keys({}, "salut");
    Keys({Key::tab});
    EXPECT_EQ(engine_->focused(), nullptr) << "Tab ends the typing";
    // The typed text ends up in the label that the scene names as the field's own.
    EXPECT_EQ(Get<eng::Label>("FieldText")->text, "salut");
    // The same Tab that ended the typing also moved the ring, from the last control round to A.
    EXPECT_EQ(Focused(), "A");
}

TEST_F(NavigationTest, TheRingIsDrawnAroundTheFocusedControlOnlyWhileShown) {
    // Builds a new draw list on each call, so it shows the state after the latest frame, and picks
    // out the ring's parts by their render queue.
    auto rings = [&] {
        std::vector<eng::Rect> out;
        for (auto& c : eng::BuildDrawList(engine_->world()))
            if (c.renderQueue == eng::kFocusRenderQueue) out.push_back(c.rect);
        return out;
    };
    EXPECT_TRUE(rings().empty());
    Keys({Key::tab, Key::tab, Key::tab});  // C at (0, 200, 300, 100)
    auto r = rings();
    // Checked first, because the loop below would pass without testing anything if no ring were
    // drawn.
    ASSERT_FALSE(r.empty());
    // Every part must reach past C on all four sides: left of 0, above 200, right of 300 and below
    // 300.
    for (auto& ring : r) {
        EXPECT_LT(ring.x, 0);
        EXPECT_LT(ring.y, 200);
        EXPECT_GT(ring.x + ring.w, 300);
        EXPECT_GT(ring.y + ring.h, 300);
    }
    eng::InputFrame f;
    // The point (650, 1200) is on no control, so a press on empty space is enough to hide the
    // ring, even without a release.
    f.pointers = {{eng::PointerEvent::down, 650, 1200, 0}};
    engine_->Frame(f);
    EXPECT_TRUE(rings().empty());
}

}  // namespace
