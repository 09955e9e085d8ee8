/*
 * Gathers closures by target in the thread's innermost open batch, found through a thread-local
 * pointer, and passes them on when that batch is destroyed. A nested batch empties itself into the
 * one around it; the outermost calls PostAll once for each target, then runs the callbacks.
 * Batches must therefore close in reverse order of opening, on the thread that opened them.
 */
#include "server/post_batch.h"

#include <spdlog/spdlog.h>

#include <exception>

namespace quizdor::server {

namespace {
thread_local PostBatch* g_tOpen = nullptr;

void RunAfter(const std::function<void()>& after) {
    try {
        after();
    } catch (const std::exception& e) {
        spdlog::error("after a post: {}", e.what());
    }
}
}  // namespace

PostBatch::PostBatch() : outer_(g_tOpen) {
    g_tOpen = this;
}

PostBatch::~PostBatch() {
    // Restored first, so that the Post calls below append to the outer batch and not to the shares
    // being walked.
    g_tOpen = outer_;
    if (outer_) {
        for (auto& share : shares_)
            for (auto& work : share.work) Post(share.target, std::move(work));
        for (auto& after : after_) outer_->after_.push_back(std::move(after));
        return;
    }
    for (auto& share : shares_) {
        try {
            share.target->PostAll(std::move(share.work));
        } catch (const std::exception& e) {
            spdlog::error("handing work to an event loop: {}", e.what());
        }
    }
    for (const auto& after : after_) RunAfter(after);
}

void PostBatch::Post(const std::shared_ptr<PostTarget>& target, std::function<void()> work,
                     std::function<void()> after) {
    PostBatch* batch = g_tOpen;
    if (!batch) {
        std::vector<std::function<void()>> one;
        one.push_back(std::move(work));
        target->PostAll(std::move(one));
        if (after) RunAfter(after);
        return;
    }
    Share* share = nullptr;
    for (auto& s : batch->shares_) {
        if (s.target == target) share = &s;
    }
    if (!share) share = &batch->shares_.emplace_back(Share{target, {}});
    share->work.push_back(std::move(work));
    if (after) batch->after_.push_back(std::move(after));
}

}  // namespace quizdor::server
