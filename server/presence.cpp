/*
 * Keeps the stored connected state of a player in a game in step with the number of streams open
 * for that pair. Opening and closing a stream only adjust a count and queue a timed check; one
 * writer thread takes the checks in due order, compares the count with what was last stored, and
 * writes a difference with the mutex released. A disconnect waits out the grace time first.
 */
#include "server/presence.h"

#include "server/clock.h"
#include "server/game_rules.h"

#include <spdlog/spdlog.h>

namespace quizdor::server {

Presence::Presence(Store& store, std::int64_t graceMs)
    : store_(store), graceMs_(graceMs), writer_([this] { Run(); }) {}

Presence::~Presence() {
    Stop();
}

// Checks still queued are dropped, not written. The joinable test lets the destructor call this
// again after an explicit Stop.
void Presence::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
}

// The deleter runs even though the pointer is null, once the last copy of the handle goes. It uses
// this object, which must outlive the handles.
std::shared_ptr<void> Presence::Follow(const std::string& gameId, const std::string& playerId) {
    Key key{gameId, playerId};
    Opened(key);
    // The handle holds no pointer into the table, only the key.
    return std::shared_ptr<void>(nullptr, [this, key](void*) { Closed(key); });
}

void Presence::Opened(const Key& key) {
    std::lock_guard lock(mutex_);
    auto& entry = entries_[key];
    if (++entry.streams == 1 && entry.stored != true) ScheduleLocked(key, NowMs());
}

void Presence::Closed(const Key& key) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end() || --it->second.streams > 0) return;
    it->second.closedMs = NowMs();
    // With a grace of 5000, a close at 10000 queues a check for 15000. If the player returns and
    // leaves again at 14000, that check finds 15000 < 19000 and does nothing; the one queued for
    // 19000 writes.
    ScheduleLocked(key, it->second.closedMs + graceMs_);
}

void Presence::ScheduleLocked(const Key& key, std::int64_t dueMs) {
    const bool earliest = due_.empty() || dueMs < due_.begin()->first;
    due_.emplace(dueMs, key);
    if (earliest) wake_.notify_one();
}

void Presence::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (due_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const auto now = NowMs();
        const auto due = due_.begin()->first;
        if (due > now) {
            wake_.wait_for(lock, std::chrono::milliseconds(due - now));
            continue;
        }
        Key key = due_.begin()->second;
        due_.erase(due_.begin());
        auto it = entries_.find(key);
        if (it == entries_.end()) continue;
        Entry& entry = it->second;
        const bool connected = entry.streams > 0;
        // Back within the grace, or a later close's own check is still to come.
        if (!connected && now < entry.closedMs + graceMs_) continue;
        if (entry.stored == connected) {
            if (!connected) entries_.erase(it);
            continue;
        }
        const auto at = entry.closedMs;
        lock.unlock();
        const bool written = Write(key, connected, at);
        lock.lock();
        // Looked up afresh, since streams may have opened or closed during the write.
        it = entries_.find(key);
        if (it == entries_.end()) continue;
        if (!written) {
            // The retry reads the count again, so it stores the state of that moment.
            ScheduleLocked(key, NowMs() + 1000);
            continue;
        }
        it->second.stored = connected;
        // Whatever changed while the store was written gets its own turn.
        if ((it->second.streams > 0) != connected)
            ScheduleLocked(key, NowMs());
        else if (!connected)
            entries_.erase(it);
    }
}

bool Presence::Write(const Key& key, bool connected, std::int64_t atMs) {
    try {
        store_.UpdateGame(key.first, [&](GameRecord& game) {
            return SetConnected(game, key.second, connected, atMs);
        });
        return true;
    } catch (const std::exception& e) {
        spdlog::warn("storing whether {} follows game {} failed: {}", key.second, key.first,
                     e.what());
        return false;
    }
}

}  // namespace quizdor::server
