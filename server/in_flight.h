#pragma once
// Counts calls whose completion is still to come back to their owner, so that the
// owner can wait, before it goes, until none is left.
#include <condition_variable>
#include <mutex>

namespace quizdor::server {

class InFlight {
  public:
    void Begin() {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    void End() {
        std::lock_guard lock(mutex_);
        if (--count_ == 0) idle_.notify_all();
    }
    void WaitForNone() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return count_ == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable idle_;
    int count_ = 0;
};

}  // namespace quizdor::server
