// Work gathered on one thread and handed to an event loop in one post.
#include "server/post_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quizdor::server {
namespace {

// Records each postAll as one line of the work's names, and runs nothing.
struct Recorder final : PostTarget {
    explicit Recorder(std::vector<std::string>& log, std::string name)
        : log(log), name(std::move(name)) {}
    void PostAll(std::vector<std::function<void()>> work) override {
        std::string line = name + ":";
        for (auto& w : work) {
            names.clear();
            w();
            line += " " + names;
        }
        log.push_back(line);
    }
    std::function<void()> Named(const std::string& name) {
        return [this, name] { names = name; };
    }
    std::vector<std::string>& log;
    std::string name;
    std::string names;
};

TEST(PostBatch, GathersAThreadsWorkIntoOnePostATargetAndRunsAfterwardsLast) {
    std::vector<std::string> log;
    auto loop = std::make_shared<Recorder>(log, "loop");
    auto other = std::make_shared<Recorder>(log, "other");
    auto after = [&](std::string what) { return [&log, what] { log.push_back(what); }; };

    PostBatch::Post(loop, loop->Named("alone"), after("after alone"));
    EXPECT_EQ(log, (std::vector<std::string>{"loop: alone", "after alone"}))
        << "without a batch the work goes at once";
    log.clear();
    {
        PostBatch batch;
        PostBatch::Post(loop, loop->Named("a"), after("after a"));
        PostBatch::Post(other, other->Named("x"));
        {
            PostBatch inner;
            PostBatch::Post(loop, loop->Named("b"), after("after b"));
        }
        EXPECT_TRUE(log.empty()) << "an inner batch hands its work to the outer one";
        // Another thread has no batch open: its work goes at once.
        std::thread([&] { PostBatch::Post(other, other->Named("elsewhere")); }).join();
        EXPECT_EQ(log, std::vector<std::string>{"other: elsewhere"});
        log.clear();
        PostBatch::Post(loop, loop->Named("c"));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"loop: a b c", "other: x", "after a", "after b"}));
}

}  // namespace
}  // namespace quizdor::server
