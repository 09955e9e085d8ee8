// The real pointer and key path: presses and releases in canvas coordinates, hit
// testing, a modal card that holds the input, keyboard shortcuts.

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/widgets/button.h"
#include "tests/support/scene_fixture.h"

#include <gtest/gtest.h>

namespace {

namespace eng = quizdor::eng;

struct Screen : eng::Controller {
    std::vector<std::string> calls;
    Screen() {
        for (const char* op : {"left", "right"}) Bind(op, [this, op] { calls.push_back(op); });
    }
};

struct Card : eng::Controller {
    int closes = 0, backs = 0;
    Card() {
        Bind("close", [this] { ++closes; });
    }
    bool OnBack() override {
        ++backs;
        return true;
    }
};

class InputTest : public quizdor::test::SceneFixture {
  protected:
    void SetUp() override {
        SceneFixture::SetUp();
        // Two buttons side by side with shortcuts; a card that covers the left one.
        Write("screen", R"({"objects": [{"name": "S", "rect": [0, 0, 720, 1280],
            "controller": {"class": "Screen"}, "children": [
            {"name": "Left", "rect": [0, 0, 300, 200], "button": {"call": "left", "keys": ["a"]}},
            {"name": "Right", "rect": [400, 0, 300, 200],
             "button": {"call": "right", "keys": ["b"]}}]}]})");
        Write("card", R"({"objects": [{"name": "CardRoot", "rect": [0, 0, 360, 1280],
            "blocksInput": true, "controller": {"class": "Card"}, "children": [
            {"name": "Close", "rect": [0, 600, 300, 100],
             "button": {"call": "close", "keys": ["enter"]}}]}]})");
        Register<Screen>("Screen");
        Register<Card>("Card");
        ASSERT_TRUE(engine_->scenes().LoadNow("screen"));
        screen_ = Get<Screen>("S");
    }
    // One frame with these pointer events (mouse, id 0).
    void Pointer(std::vector<std::pair<eng::PointerEvent::Kind, std::pair<float, float>>> evs) {
        eng::InputFrame f;
        for (auto& [k, p] : evs) f.pointers.push_back({k, p.first, p.second, 0});
        engine_->Frame(f);
    }
    void Keys(std::vector<eng::Key> keys) {
        eng::InputFrame f;
        f.keysDown = std::move(keys);
        engine_->Frame(f);
    }
    static constexpr std::pair<float, float> kLeft{100, 100}, kRight{500, 100}, kClose{100, 650},
        kNothing{350, 900};
    Screen* screen_ = nullptr;
};

TEST_F(InputTest, AClickIsAPressAndAReleaseOnTheSameButton) {
    using K = eng::PointerEvent::Kind;
    struct Case {
        const char* what;
        std::vector<std::pair<K, std::pair<float, float>>> events;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"press and release on one", {{K::down, kLeft}, {K::up, kLeft}}, {"left"}},
        {"press on one, release on the other", {{K::down, kLeft}, {K::up, kRight}}, {}},
        {"press on nothing, release on one", {{K::down, kNothing}, {K::up, kRight}}, {}},
        {"slide off and back before release",
         {{K::down, kRight}, {K::move, kNothing}, {K::move, kRight}, {K::up, kRight}},
         {"right"}},
    };
    for (const Case& c : cases) {
        screen_->calls.clear();
        Pointer(c.events);
        EXPECT_EQ(screen_->calls, c.calls) << c.what;
    }
    // A press spread over frames: pressed while held on it, not once slid off.
    auto* left = Get<eng::Button>("Left");
    Pointer({{K::down, kLeft}});
    EXPECT_TRUE(left->pressed);
    Pointer({{K::move, kRight}});
    EXPECT_FALSE(left->pressed);
    Pointer({{K::up, kRight}});
    EXPECT_FALSE(left->pressed);
}

TEST_F(InputTest, ACardHoldsPointersAndKeysAndTheBackKey) {
    using K = eng::PointerEvent::Kind;
    ASSERT_NE(engine_->scenes().Instantiate("card"), nullptr);
    auto* card = Get<Card>("CardRoot");
    // Under the card nothing answers, not even a button it does not cover, by key.
    Pointer({{K::down, kLeft}, {K::up, kLeft}});
    Keys({eng::Key::a, eng::Key::b});
    EXPECT_TRUE(screen_->calls.empty());
    // A press begun under the card and released on it clicks nothing either.
    Pointer({{K::down, kLeft}, {K::up, kClose}});
    EXPECT_EQ(card->closes, 0);
    Pointer({{K::down, kClose}, {K::up, kClose}});
    Keys({eng::Key::enter});
    EXPECT_EQ(card->closes, 2);
    Keys({eng::Key::back});
    EXPECT_EQ(card->backs, 1);
    EXPECT_TRUE(engine_->input().frame().keysDown.empty()) << "the screen never saw the back key";
}

}  // namespace
