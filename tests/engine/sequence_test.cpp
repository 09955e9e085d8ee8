#include "engine/sequence.h"

#include "engine/controller.h"
#include "engine/log.h"
#include "engine/world.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A controller whose sequences record what they did and when (in frames).
struct Recorder : quizdor::eng::Controller {
    std::vector<std::string> events;
    void Note(const std::string& what) {
        events.push_back(what + "@" + std::to_string(world()->clock().frame()));
    }

    quizdor::eng::Sequence Steps(double wait) {
        Note("first");
        co_await quizdor::eng::Wait{wait};
        Note("second");
    }
    quizdor::eng::Sequence Loop(int n, double wait) {
        for (int i = 0; i < n; ++i) {
            co_await quizdor::eng::Wait{wait};
            Note("step");
        }
    }
    quizdor::eng::Sequence Throws() {
        Note("before");
        co_await quizdor::eng::NextFrame{};
        throw std::runtime_error("boom");
    }
    quizdor::eng::Sequence Waiter(quizdor::eng::SeqHandle other) {
        co_await quizdor::eng::WaitFor{other};
        Note("after-other");
    }
    quizdor::eng::SeqHandle Go(quizdor::eng::Sequence s) { return StartSequence(std::move(s)); }
    void Stop(quizdor::eng::SeqHandle h) { StopSequence(h); }
};

class SequenceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        quizdor::eng::log::SetConsole(false);
        obj_ = world_.CreateRoot("R");
        rec_ = obj_->Add<Recorder>();
    }
    void Frame() {
        world_.clock().Advance(quizdor::eng::Clock::kFrame);
        if (!obj_->destroyed()) {
            rec_->sequences().Tick(world_.clock());
            rec_->timers().Tick(world_.clock());
        }
    }
    quizdor::eng::World world_;
    quizdor::eng::Object* obj_ = nullptr;
    Recorder* rec_ = nullptr;
};

TEST_F(SequenceTest, FirstStepsRunInsideTheStartingCall) {
    rec_->Go(rec_->Steps(0.5));
    ASSERT_EQ(rec_->events, std::vector<std::string>{"first@0"});
}

TEST_F(SequenceTest, WaitsEndOnTheFrameTheirTimeIsReachedAndNeverInTheStartingFrame) {
    struct Case {
        double wait;
        uint64_t frame;  // frame on which "second" runs
    };
    for (Case c :
         {Case{0.25, 15}, Case{1.0, 60}, Case{0.001, 1}, Case{0.0, 1}, Case{1.0 / 60, 1}}) {
        rec_->events.clear();
        uint64_t start = world_.clock().frame();
        rec_->Go(rec_->Steps(c.wait));
        for (int i = 0; i < 100; ++i) Frame();
        ASSERT_EQ(rec_->events.size(), 2u) << c.wait;
        EXPECT_EQ(rec_->events[1], "second@" + std::to_string(start + c.frame))
            << "wait " << c.wait;
    }
}

TEST_F(SequenceTest, EachWaitOfASequenceCountsFromWhereTheLastOneEnded) {
    rec_->Go(rec_->Loop(3, 0.1));
    for (int i = 0; i < 40; ++i) Frame();
    EXPECT_EQ(rec_->events, (std::vector<std::string>{"step@6", "step@12", "step@18"}));
}

TEST_F(SequenceTest, CancelledSequenceNeverResumes) {
    auto h = rec_->Go(rec_->Steps(0.1));
    rec_->Stop(h);
    for (int i = 0; i < 20; ++i) Frame();
    EXPECT_EQ(rec_->events, std::vector<std::string>{"first@0"});
    EXPECT_EQ(rec_->sequences().Count(), 0u);
}

TEST_F(SequenceTest, AnErrorEndsOnlyItsOwnSequence) {
    rec_->Go(rec_->Throws());
    rec_->Go(rec_->Steps(0.5));
    for (int i = 0; i < 40; ++i) Frame();
    EXPECT_EQ(rec_->events, (std::vector<std::string>{"before@0", "first@0", "second@30"}));
    bool logged = false;
    for (auto& l : quizdor::eng::log::All()) logged = logged || l.find("boom") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(SequenceTest, WaitForAnotherSequenceResumesWhenItEnds) {
    auto h = rec_->Go(rec_->Steps(0.5));
    rec_->Go(rec_->Waiter(h));
    for (int i = 0; i < 40; ++i) Frame();
    EXPECT_EQ(rec_->events, (std::vector<std::string>{"first@0", "second@30", "after-other@30"}));
}

TEST_F(SequenceTest, SequencesEndWithTheirOwnerAndHandlesReadEmpty) {
    rec_->Go(rec_->Steps(0.5));
    quizdor::eng::Ref<Recorder> ref(rec_);
    world_.Destroy(obj_);
    EXPECT_FALSE(ref);
    EXPECT_EQ(rec_->sequences().Count(), 0u);
    world_.Collect();
}

TEST_F(SequenceTest, RepeatingTimersFireEachPeriodAndCancelByName) {
    int a = 0, b = 0;
    rec_->timers().Start("tick", 1, 1, [&] { ++a; });
    rec_->timers().Start("tick", 1, 1, [&] { ++a; });  // a second pending one of the same name
    rec_->timers().Start("other", 0.5, 0.5, [&] { ++b; });
    for (int i = 0; i < 180; ++i) Frame();  // 3 s
    EXPECT_EQ(a, 6);
    EXPECT_EQ(b, 6);
    rec_->timers().Cancel("tick");
    for (int i = 0; i < 120; ++i) Frame();
    EXPECT_EQ(a, 6);
    EXPECT_EQ(b, 10);
}

}  // namespace
