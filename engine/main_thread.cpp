#include "engine/main_thread.h"

#include "engine/log.h"

#include <exception>
#include <optional>

namespace quizdor::eng {

void MainThreadQueue::Append(Entry entry) {
    std::lock_guard lock(mutex_);
    actions_.push_back(std::move(entry));
}

bool MainThreadQueue::Empty() const {
    std::lock_guard lock(mutex_);
    return actions_.empty();
}

std::size_t MainThreadQueue::Size() const {
    std::lock_guard lock(mutex_);
    return actions_.size();
}

void MainThreadQueue::Drain(const World& world) {
    while (true) {
        std::optional<Entry> next;
        {
            std::lock_guard lock(mutex_);
            if (actions_.empty()) return;
            next.emplace(std::move(actions_.front()));
            actions_.pop_front();
        }
        try {
            (*next)(world);
        } catch (const std::exception& e) {
            log::Error("main-thread action failed: {}", e.what());
            return;
        }
    }
}

}  // namespace quizdor::eng
