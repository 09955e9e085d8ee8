// Handles that outlive what they name: checked references, plain ids carried by other
// threads, waits on another controller's sequence, and `->` on an empty handle.

#include "engine/controller.h"
#include "engine/log.h"
#include "engine/widgets/label.h"
#include "engine/world.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace eng = quizdor::eng;

bool Logged(const std::string& part) {
    for (auto& l : eng::log::All())
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// A controller whose sequences wait on others, or use a label that may be gone.
struct Actor : eng::Controller {
    std::vector<std::string> events;
    eng::Ref<eng::Label> label;
    Actor() {
        Bind("useLabel", [this] {
            label->text = "used";
            events.push_back("after-use");
        });
    }
    eng::Sequence Long() { co_await eng::Wait{10}; }
    eng::Sequence Short(double s) {
        co_await eng::Wait{s};
        events.push_back("short-done");
    }
    eng::Sequence Waiter(eng::SeqHandle other) {
        co_await eng::WaitFor{other};
        events.push_back("wait-over");
    }
    eng::Sequence UsesLabelLater() {
        co_await eng::NextFrame{};
        label->text = "changed";
        events.push_back("not reached");
    }
    eng::Sequence Until(std::function<bool()> p) {
        events.push_back("before");
        co_await eng::WaitUntil{[&p] { return p(); }};
        events.push_back("after@" + std::to_string(world()->clock().frame()));
    }
    // Waits in the way `kind` names, holding `token` in its frame.
    eng::Sequence Hold(std::shared_ptr<int> token, int kind, eng::SeqHandle other) {
        const void* a = this;
        const void* b = token.get();
        const void* c = &events;
        const void* d = &label;
        switch (kind) {
            case 0:
                co_await eng::Wait{10};
                break;
            case 1:
                co_await eng::NextFrame{};
                co_await eng::NextFrame{};
                break;
            case 2:
                // Four pointers: too large for std::function's own buffer, so a second
                // destruction of the wait's predicate would free its heap copy twice.
                co_await eng::WaitUntil{[a, b, c, d] { return a == b && c == d; }};
                break;
            case 3:
                co_await eng::WaitFor{other};
                break;
        }
        events.push_back("not reached");
    }
    eng::SeqHandle Go(eng::Sequence s) { return StartSequence(std::move(s)); }
};

class HandlesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        eng::log::SetConsole(false);
        eng::log::ClearAll();
    }
    Actor* MakeActor(const char* name) { return world_.CreateRoot(name)->Add<Actor>(); }
    // One frame as the engine runs it: every live controller's sequences, then the end of
    // frame collection.
    void Frame() {
        world_.clock().Advance(eng::Clock::kFrame);
        for (eng::Component* c : world_.LiveComponents())
            if (auto* ctl = c->AsController()) ctl->sequences().Tick(world_.clock());
        world_.Collect();
    }
    eng::World world_;
};

TEST_F(HandlesTest, AWaitOnAnotherControllersSequenceEndsWhenThatControllerGoes) {
    // Destroyed, and collected: under the sanitizer a wait that kept the other runner's
    // address would read freed memory here.
    for (bool collectFirst : {false, true}) {
        Actor* other = MakeActor("Other");
        Actor* waiter = MakeActor("Waiter");
        waiter->Go(waiter->Waiter(other->Go(other->Long())));
        Frame();
        ASSERT_TRUE(waiter->events.empty());
        world_.Destroy(other->object());
        if (collectFirst) world_.Collect();
        Frame();
        EXPECT_EQ(waiter->events, std::vector<std::string>{"wait-over"}) << collectFirst;
        world_.Destroy(waiter->object());
        world_.Collect();
    }
}

TEST_F(HandlesTest, AWaitOnAnotherControllersSequenceEndsWithItOrItsCancellation) {
    Actor* other = MakeActor("Other");
    Actor* waiter = MakeActor("Waiter");
    waiter->Go(waiter->Waiter(other->Go(other->Short(0.2))));
    eng::SeqHandle cancelled = other->Go(other->Long());
    waiter->Go(waiter->Waiter(cancelled));
    for (int i = 0; i < 2; ++i) Frame();
    EXPECT_TRUE(waiter->events.empty());
    other->sequences().Cancel(cancelled);
    Frame();
    EXPECT_EQ(waiter->events, std::vector<std::string>{"wait-over"});
    for (int i = 0; i < 12; ++i) Frame();
    EXPECT_EQ(other->events, std::vector<std::string>{"short-done"});
    EXPECT_EQ(waiter->events, (std::vector<std::string>{"wait-over", "wait-over"}));
}

TEST_F(HandlesTest, ArrowOnAnEmptyHandleEndsOnlyThatSequenceOrOperation) {
    eng::Object* text = world_.CreateRoot("Text");
    Actor* a = MakeActor("A");
    a->label = text->Add<eng::Label>();
    a->Go(a->UsesLabelLater());
    a->Go(a->Short(0.1));
    world_.Destroy(text);
    world_.Collect();
    EXPECT_THROW((void)a->label->text, eng::EmptyHandle);
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(a->events, std::vector<std::string>{"short-done"})
        << "the sequence that used the gone label ended; the other ran on";
    EXPECT_TRUE(Logged("sequence ended by an error"));
    EXPECT_TRUE(a->Invoke("useLabel", *a)) << "the operation ran and its error was caught";
    EXPECT_TRUE(Logged("useLabel"));
    EXPECT_EQ(a->events.size(), 1u);
}

TEST_F(HandlesTest, EveryAwaiterKindCanBeCancelledWhileItWaits) {
    const char* kinds[] = {"Wait", "NextFrame", "WaitUntil", "WaitFor"};
    for (int kind = 0; kind < 4; ++kind) {
        for (bool byCancel : {false, true}) {
            Actor* other = MakeActor("Other");
            Actor* a = MakeActor("A");
            auto token = std::make_shared<int>(kind);
            eng::SeqHandle h = a->Go(a->Hold(token, kind, other->Go(other->Long())));
            Frame();
            ASSERT_TRUE(a->sequences().Running(h)) << kinds[kind];
            EXPECT_EQ(token.use_count(), 2) << kinds[kind];
            // Cancelled by handle, or with its owner (World::Destroy runs CancelAll).
            if (byCancel)
                a->sequences().Cancel(h);
            else
                world_.Destroy(a->object());
            world_.Collect();
            EXPECT_EQ(token.use_count(), 1) << kinds[kind] << ": the frame was not destroyed once";
            if (byCancel) world_.Destroy(a->object());
            world_.Destroy(other->object());
            world_.Collect();
        }
    }
}

TEST_F(HandlesTest, WaitUntilGoesOnAtOnceOrOnTheFirstFrameItsConditionHolds) {
    Actor* a = MakeActor("A");
    a->Go(a->Until([] { return true; }));
    EXPECT_EQ(a->events, (std::vector<std::string>{"before", "after@0"}));
    a->events.clear();
    bool ready = false;
    a->Go(a->Until([&] { return ready; }));
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(a->events, std::vector<std::string>{"before"});
    ready = true;
    Frame();
    EXPECT_EQ(a->events, (std::vector<std::string>{"before", "after@6"}));
}

TEST_F(HandlesTest, PlainIdsCarriedByAnotherThreadResolveOnlyWhileTheirObjectLives) {
    eng::Object* o = world_.CreateRoot("Target");
    auto* label = o->Add<eng::Label>();
    eng::Id<eng::Label> id = eng::Ref<eng::Label>(label).id();
    // A network thread holds the id and hands it back, as a queued action would.
    eng::Id<eng::Label> back;
    std::thread([&] { back = id; }).join();
    EXPECT_EQ(back.Resolve(world_), label);
    world_.Destroy(o);
    world_.Collect();
    EXPECT_EQ(back.Resolve(world_), nullptr);
    // The slot is reused by the next object; the old id must not name it.
    eng::Object* next = world_.CreateRoot("Next");
    next->Add<eng::Label>();
    EXPECT_EQ(next->id().index, id.object.index) << "the test needs the slot reused";
    EXPECT_EQ(back.Resolve(world_), nullptr);
    EXPECT_FALSE(eng::Id<eng::Label>{}.Resolve(world_));
}

TEST_F(HandlesTest, AnIdNamesTheComponentItWasMadeFromNotTheFirstOfItsType) {
    eng::Object* o = world_.CreateRoot("Two labels");
    auto* first = o->Add<eng::Label>();
    auto* second = o->Add<eng::Label>();
    const eng::Id<eng::Label> id1 = eng::Ref<eng::Label>(first).id();
    const eng::Id<eng::Label> id2 = eng::Ref<eng::Label>(second).id();
    EXPECT_NE(id1, id2);
    EXPECT_EQ(id1.Resolve(world_), first);
    EXPECT_EQ(id2.Resolve(world_), second);
    // Read through a base type, it still names that component.
    const eng::Id<eng::Component> base{id2.object, id2.component};
    EXPECT_EQ(base.Resolve(world_), second);
}

#ifndef NDEBUG
TEST_F(HandlesTest, ResolvingAHandleOffTheMainThreadIsCaughtInDebugBuilds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    eng::Object* o = world_.CreateRoot("Target");
    auto* label = o->Add<eng::Label>();
    const eng::Ref<eng::Label> ref(label);
    const eng::Id<eng::Label> id = ref.id();
    EXPECT_DEATH(std::thread([&] { (void)id.Resolve(world_); }).join(), "main thread only");
    EXPECT_DEATH(std::thread([&] { (void)ref.get(); }).join(), "main thread only");
}
#endif

TEST(Handles, ARefOutlivingItsWorldReadsEmpty) {
    eng::Ref<eng::Label> ref;
    {
        eng::World w;
        ref = w.CreateRoot("X")->Add<eng::Label>();
        EXPECT_TRUE(ref);
    }
    EXPECT_FALSE(ref);
    EXPECT_THROW((void)ref->text, eng::EmptyHandle);
}

}  // namespace
