// Work gathered on one thread and handed to an event loop in one post.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "server/post_batch.h"

namespace quizdor::server {
namespace {

// Records each postAll as one line of the work's names, and runs nothing.
struct Recorder final : PostTarget {
    explicit Recorder(std::vector<std::string>& log, std::string name)
        : log_(log), name_(std::move(name)) {}
    void postAll(std::vector<std::function<void()>> work) override {
        std::string line = name_ + ":";
        for (auto& w : work) {
            names_.clear();
            w();
            line += " " + names_;
        }
        log_.push_back(line);
    }
    std::function<void()> named(const std::string& name) {
        return [this, name] { names_ = name; };
    }
    std::vector<std::string>& log_;
    std::string name_;
    std::string names_;
};

TEST(PostBatch, GathersAThreadsWorkIntoOnePostATargetAndRunsAfterwardsLast) {
    std::vector<std::string> log;
    auto loop = std::make_shared<Recorder>(log, "loop");
    auto other = std::make_shared<Recorder>(log, "other");
    auto after = [&](std::string what) { return [&log, what] { log.push_back(what); }; };

    PostBatch::post(loop, loop->named("alone"), after("after alone"));
    EXPECT_EQ(log, (std::vector<std::string>{"loop: alone", "after alone"}))
        << "without a batch the work goes at once";
    log.clear();
    {
        PostBatch batch;
        PostBatch::post(loop, loop->named("a"), after("after a"));
        PostBatch::post(other, other->named("x"));
        {
            PostBatch inner;
            PostBatch::post(loop, loop->named("b"), after("after b"));
        }
        EXPECT_TRUE(log.empty()) << "an inner batch hands its work to the outer one";
        // Another thread has no batch open: its work goes at once.
        std::thread([&] { PostBatch::post(other, other->named("elsewhere")); }).join();
        EXPECT_EQ(log, std::vector<std::string>{"other: elsewhere"});
        log.clear();
        PostBatch::post(loop, loop->named("c"));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"loop: a b c", "other: x", "after a", "after b"}));
}

}  // namespace
}  // namespace quizdor::server
