// The main-thread queue: what other threads post runs on the main thread, in order, on
// the component its Id names, and only while that component lives.

#include "engine/main_thread.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/widgets/label.h"
#include "engine/world.h"
#include "tests/support/scene_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace eng = quizdor::eng;

struct Screen : eng::Component {
    std::vector<int> ran;
};

bool Logged(const std::string& part) {
    for (auto& l : eng::log::All())
        if (l.find(part) != std::string::npos) return true;
    return false;
}

class MainThreadQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        eng::log::SetConsole(false);
        eng::log::ClearAll();
    }
    Screen* MakeScreen(const char* name) { return world_.CreateRoot(name)->Add<Screen>(); }
    static eng::Id<Screen> IdOf(Screen* s) { return eng::Ref<Screen>(s).id(); }
    eng::World world_;
    eng::MainThreadQueue queue_;
};

TEST_F(MainThreadQueueTest, RunsInOrderIncludingWhatActionsPostAndStopsAtAnError) {
    Screen* s = MakeScreen("Screen");
    const auto id = IdOf(s);
    queue_.Post<Screen>(id, [&](Screen& me) {
        me.ran.push_back(1);
        queue_.Post<Screen>(id, [](Screen& again) { again.ran.push_back(3); });  // same drain
    });
    queue_.Post<Screen>(id, [](Screen& me) { me.ran.push_back(2); });
    queue_.Drain(world_);
    EXPECT_EQ(s->ran, (std::vector<int>{1, 2, 3}));

    queue_.Post<Screen>(id, [](Screen& me) {
        me.ran.push_back(4);
        throw std::runtime_error("boom");
    });
    queue_.Post<Screen>(id, [](Screen& me) { me.ran.push_back(5); });
    queue_.Drain(world_);
    EXPECT_EQ(s->ran, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(Logged("boom"));
    queue_.Drain(world_);  // what was behind the failed action runs from the next drain on
    EXPECT_EQ(s->ran, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(queue_.Empty());
}

TEST_F(MainThreadQueueTest, WorkForAGoneComponentIsDroppedAndNeverReachesItsSuccessor) {
    Screen* first = MakeScreen("Lobby");
    const auto firstId = IdOf(first);
    // Each action holds something of its own: a dropped one must still let it go.
    auto held = std::make_shared<int>(0);
    int ran = 0;
    queue_.Post<Screen>(firstId, [&ran, held](Screen&) { ++ran; });
    world_.Destroy(first->object());
    world_.Collect();  // freed: an action reaching it now would use freed memory
    queue_.Post<Screen>(firstId, [&ran, held](Screen&) { ++ran; });  // a late outcome
    // The next screen takes the freed slot; the old Id must not name it.
    Screen* second = MakeScreen("Lobby");
    ASSERT_EQ(IdOf(second).object.index, firstId.object.index) << "the test needs the slot reused";
    queue_.Post<Screen>(IdOf(second), [&ran](Screen& me) {
        ran += 10;
        me.ran.push_back(1);
    });
    EXPECT_EQ(queue_.Size(), 3u);
    queue_.Drain(world_);
    EXPECT_EQ(ran, 10);
    EXPECT_EQ(second->ran, (std::vector<int>{1}));
    EXPECT_EQ(held.use_count(), 1) << "dropped actions are destroyed, not kept";
    EXPECT_TRUE(queue_.Empty());
}

TEST_F(MainThreadQueueTest, AnActionRunsOnTheComponentItsIdNamesNotTheFirstOfItsType) {
    eng::Object* o = world_.CreateRoot("Two screens");
    auto* one = o->Add<Screen>();
    auto* two = o->Add<Screen>();
    queue_.Post<Screen>(IdOf(two), [](Screen& me) { me.ran.push_back(2); });
    queue_.Drain(world_);
    EXPECT_TRUE(one->ran.empty());
    EXPECT_EQ(two->ran, (std::vector<int>{2}));
}

TEST_F(MainThreadQueueTest, PostsFromManyThreadsAllRunOnceOnTheMainThread) {
    Screen* s = MakeScreen("Screen");
    const auto id = IdOf(s);
    const auto mainThread = std::this_thread::get_id();
    int offMain = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, id, t] {
            for (int i = 0; i < 500; ++i)
                queue_.Post<Screen>(id, [&offMain, mainThread, n = t * 500 + i](Screen& me) {
                    if (std::this_thread::get_id() != mainThread) ++offMain;
                    me.ran.push_back(n);
                });
        });
    while (s->ran.size() < 2000) queue_.Drain(world_);  // drains while the others post
    for (auto& t : threads) t.join();
    queue_.Drain(world_);
    std::vector<int> each(2000);
    std::iota(each.begin(), each.end(), 0);
    std::sort(s->ran.begin(), s->ran.end());
    EXPECT_EQ(s->ran, each) << "every post runs exactly once";
    EXPECT_EQ(offMain, 0);
}

// The engine owns one queue and drains it each frame before the components update; a
// target made from a component posts there from any thread, and nowhere once its engine
// is gone.
class MainThreadTargetTest : public quizdor::test::SceneFixture {};

TEST_F(MainThreadTargetTest, TheEngineDrainsItsQueueEachFrameAndAGoneEngineTakesNothing) {
    Screen* s = engine_->world().CreateRoot("Screen")->Add<Screen>();
    const eng::MainThreadTarget target(*s);
    ASSERT_TRUE(target);
    std::thread([&] { EXPECT_TRUE(target.Post([](Screen& me) { me.ran.push_back(7); })); }).join();
    EXPECT_TRUE(engine_->services().Busy()) << "settle waits for posted work";
    EXPECT_TRUE(s->ran.empty()) << "nothing runs off the main thread's frame";
    engine_->Frame({});
    EXPECT_EQ(s->ran, (std::vector<int>{7}));
    EXPECT_FALSE(engine_->services().Busy());
    // A detached component has no engine to post to.
    Screen detached;
    EXPECT_FALSE(eng::MainThreadTarget(detached).Post([](Screen&) {}));
    engine_.reset();
    EXPECT_FALSE(target.Post([](Screen&) { ADD_FAILURE() << "ran without an engine"; }));
}

}  // namespace
