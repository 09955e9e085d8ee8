#pragma once
// Work that other threads hand to the main thread. A network client finishes on a thread
// of its own; there it only posts an action for the component that started the work,
// named by a plain Id. The engine drains the queue once a frame on the main thread,
// where each action resolves its Id against the world and runs only while that component
// lives: an outcome that arrives after its screen was left is dropped unrun and never
// touches a destroyed object. No raw pointer to a component crosses threads.
//
// The lock is held for one append, one removal or one emptiness test, never while an
// action runs, so an action may post more (those run in the same drain).

#include "engine/object.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quizdor::eng {

class MainThreadQueue {
  public:
    // Any thread: queues `action` to run on the main thread with the component `target`
    // names, if it still lives by then.
    template <typename T>
    void Post(Id<T> target, std::function<void(T&)> action) {
        Append([target, action = std::move(action)](const World& world) {
            if (T* t = target.Resolve(world)) action(*t);
        });
    }

    bool Empty() const;
    std::size_t Size() const;

    // Main thread: while an action is queued, removes the oldest and runs it on its
    // component, or drops it when that component is gone. An error inside an action is
    // logged and ends this drain; the actions behind it run from the next drain on.
    void Drain(const World& world);

  private:
    using Entry = std::function<void(const World&)>;
    void Append(Entry entry);

    mutable std::mutex mutex_;
    std::deque<Entry> actions_;
};

// Where another thread sends work for one component: the engine's queue, held weakly so
// that a post after the engine is gone is dropped, and the component's Id. A plain
// value: made on the main thread (engine.h defines the constructor), copied and used
// on any thread.
template <typename T>
class MainThreadTarget {
  public:
    MainThreadTarget() = default;
    // The target of a component of an engine's world; empty for a detached one.
    explicit MainThreadTarget(T& component);
    MainThreadTarget(std::weak_ptr<MainThreadQueue> queue, Id<T> id)
        : queue_(std::move(queue)), id_(id) {}

    // Any thread: queues `action` for the component; false when there is nowhere to
    // queue it (an empty target, or its engine is gone).
    bool Post(std::function<void(T&)> action) const {
        auto queue = queue_.lock();
        if (!queue || !id_) return false;
        queue->Post(id_, std::move(action));
        return true;
    }
    const Id<T>& id() const { return id_; }
    explicit operator bool() const { return static_cast<bool>(id_); }

  private:
    std::weak_ptr<MainThreadQueue> queue_;
    Id<T> id_;
};

}  // namespace quizdor::eng
