#pragma once
// Work for another thread's event loop, gathered while one thread makes much of it in
// one go (the store's writer after a group commit: every change's fan-out and every
// call's completion) and handed over in one post, so that the loop is woken once for
// the lot instead of once for each piece.
#include <functional>
#include <memory>
#include <vector>

namespace quizdor::server {

class PostTarget {
  public:
    virtual ~PostTarget() = default;
    // Runs `work` in order on the target's thread; called from any thread, never blocks.
    virtual void PostAll(std::vector<std::function<void()>> work) = 0;
};

// Open on a thread, a batch holds what post() is given there until it closes; then each
// target gets its share in one postAll, in the order it was given. Batches nest: the
// outermost one posts.
class PostBatch {
  public:
    PostBatch();
    ~PostBatch();
    PostBatch(const PostBatch&) = delete;
    PostBatch& operator=(const PostBatch&) = delete;

    // Hands `work` to `target`: into this thread's open batch, else at once. `after`,
    // when set, runs on this thread once `work` has been handed to the target.
    static void Post(const std::shared_ptr<PostTarget>& target, std::function<void()> work,
                     std::function<void()> after = {});

  private:
    struct Share {
        std::shared_ptr<PostTarget> target;
        std::vector<std::function<void()>> work;
    };
    std::vector<Share> shares_;
    std::vector<std::function<void()>> after_;
    PostBatch* outer_;
};

}  // namespace quizdor::server
