// Whether a frame reaches the screen: a still screen is shown once, anything that
// moves is shown every frame it moves, and frames keep running (game time, timers,
// sequences) while nothing is shown.

#include "engine/draw_list.h"
#include "engine/engine.h"
#include "engine/present_gate.h"
#include "engine/widgets/input_field.h"
#include "engine/widgets/label.h"
#include "engine/widgets/tween.h"
#include "tests/support/scene_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

namespace eng = quizdor::eng;

// Counts its clicks into the label "Count", so a click shows.
struct Counter : eng::Controller {
    int clicks = 0;
    Counter() {
        Bind("hit", [this] {
            ++clicks;
            engine().world().Find("Count")->Get<eng::Label>()->text = std::to_string(clicks);
        });
    }
};

// A repeating timer and a sequence that change nothing on screen until, after a second,
// the sequence writes "gata" into "Count".
struct Busy : eng::Controller {
    int ticks = 0;
    bool done = false;
    void Start() override {
        StartRepeating("tick", 0.25, 0.25, [this] { ++ticks; });
        StartSequence(Later());
    }
    eng::Sequence Later() {
        co_await eng::Wait{1.0};
        done = true;
        engine().world().Find("Count")->Get<eng::Label>()->text = "gata";
    }
};

constexpr const char* kScene = R"({"objects": [
    {"name": "Bg", "rect": [0, 0, 720, 1280], "sprite": {"sprite": "white", "color": "#203040"}},
    {"name": "Title", "rect": [60, 100, 600, 80], "label": {"text": "Meniu"}},
    {"name": "Count", "rect": [60, 200, 600, 80], "label": {"text": "0"}},
    {"name": "Field", "rect": [60, 300, 600, 80], "label": {"text": "", "placeholder": "Nume"},
     "input": {}},
    {"name": "Popup", "rect": [60, 500, 600, 200], "alpha": 0,
     "sprite": {"sprite": "white"}, "tween_alpha": {"duration": 0.25, "holdThenReverse": 1}},
    {"name": "Fade", "rect": [60, 800, 600, 100], "alpha": 0,
     "sprite": {"sprite": "white"}, "tween_alpha": {"duration": 0.5}},
    {"name": "C", "controller": {"class": "Counter"}, "children": [
      {"name": "Hit", "rect": [60, 1000, 600, 150], "sprite": {"sprite": "white"},
       "button": {"call": "hit"}}]}]})";

class PresentTest : public quizdor::test::SceneFixture {
  protected:
    void SetUp() override {
        SceneFixture::SetUp();
        Write("s", kScene);
        Restart();
    }
    // A fresh engine (its clock at 0) on the scene "s", nothing presented yet.
    void Restart() {
        engine_.reset();
        engine_ = std::make_unique<eng::Engine>(Config());
        Register<Counter>("Counter");
        Register<Busy>("Busy");
        ASSERT_TRUE(engine_->scenes().LoadNow("s"));
        gate_ = eng::PresentGate{};
    }
    // Runs one frame; true when it has to be presented.
    bool Frame(const eng::InputFrame& in = {}, bool forced = false) {
        engine_->Frame(in);
        return gate_.Decide(eng::BuildDrawList(engine_->world()), forced);
    }
    eng::PresentGate gate_;
};

eng::InputFrame Pointer(eng::PointerEvent::Kind kind) {
    eng::InputFrame in;
    in.pointers.push_back({kind, 360, 1075, 0});  // on "Hit"
    return in;
}

// A run of frames and how many of them are presented (-1: any number, for the frame
// or two where a tween's end falls).
struct Span {
    int frames, presented;
    eng::InputFrame input = {};  // given to the span's first frame
    bool forced = false;         // its first frame comes with a window or input event
};

struct Case {
    const char* name;
    std::function<void(eng::Engine&)> setup;
    std::vector<Span> spans;
};

TEST_F(PresentTest, PresentsTheFirstFrameAndThenOnlyFramesThatLookDifferent) {
    auto tween = [](const char* object) {
        return
            [object](eng::Engine& e) { e.world().Find(object)->Get<eng::AlphaTween>()->Toggle(); };
    };
    const std::vector<Case> cases = {
        {"a still screen", nullptr, {{1, 1}, {119, 0}}},
        // 0.5 s fade: every frame while it plays, none once it rests.
        {"a tween", tween("Fade"), {{28, 28}, {4, -1}, {60, 0}}},
        // The caret shows 0.6 s of each second: it changes at 0.6, 1.0 and 1.6 s.
        {"a blinking caret",
         [](eng::Engine& e) { e.Focus(e.world().Find("Field")->Get<eng::InputField>()); },
         {{1, 1}, {34, 0}, {2, 1}, {22, 0}, {2, 1}, {34, 0}, {2, 1}, {13, 0}}},
        // In for 0.25 s, a 1 s hold with nothing moving, out for 0.25 s, then gone.
        {"a popup's hold",
         tween("Popup"),
         {{14, 14}, {3, -1}, {55, 0}, {6, -1}, {10, 10}, {6, -1}, {60, 0}}},
        // The pressed button tints; letting go untints it and shows the new count.
        {"a click",
         nullptr,
         {{1, 1},
          {10, 0},
          {1, 1, Pointer(eng::PointerEvent::down)},
          {10, 0},
          {1, 1, Pointer(eng::PointerEvent::up)},
          {10, 0}}},
        // An event (the window exposed, a key) redraws the unchanged picture.
        {"an event on a still screen", nullptr, {{1, 1}, {5, 0}, {1, 1, {}, true}, {5, 0}}},
    };
    for (const Case& c : cases) {
        Restart();
        if (c.setup) c.setup(*engine_);
        int frame = 0;
        for (const Span& s : c.spans) {
            int presented = 0;
            for (int i = 0; i < s.frames; ++i, ++frame)
                presented += Frame(i == 0 ? s.input : eng::InputFrame{}, i == 0 && s.forced);
            if (s.presented >= 0) {
                EXPECT_EQ(presented, s.presented)
                    << c.name << ": frames " << frame - s.frames + 1 << "-" << frame;
            }
        }
        if (std::string(c.name) == "a click") {
            EXPECT_EQ(Get<Counter>("C")->clicks, 1);
        }
    }
}

TEST_F(PresentTest, GameTimeTimersAndSequencesRunWhileNothingIsPresented) {
    Write("busy", R"({"objects": [
        {"name": "Count", "rect": [60, 200, 600, 80], "label": {"text": "0"}},
        {"name": "B", "controller": {"class": "Busy"}}]})");
    ASSERT_TRUE(engine_->scenes().LoadNow("busy"));
    std::vector<int> presentedAt;
    for (int f = 1; f <= 90; ++f)
        if (Frame()) presentedAt.push_back(f);
    const Busy* busy = Get<Busy>("B");
    EXPECT_NEAR(engine_->clock().now(), 1.5, 1e-6);
    EXPECT_EQ(busy->ticks, 6) << "a tick each 0.25 s";
    EXPECT_TRUE(busy->done);
    // The first frame, then the one where the sequence changed the text.
    ASSERT_EQ(presentedAt.size(), 2u);
    EXPECT_EQ(presentedAt[0], 1);
    EXPECT_NEAR(presentedAt[1], 60, 1);
    EXPECT_EQ(gate_.shown().back().text, "gata");
    EXPECT_EQ(gate_.skipped(), 88u);
}

}  // namespace
