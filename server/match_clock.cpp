#include "server/match_clock.h"

#include "server/clock.h"

#include <spdlog/spdlog.h>

namespace quizdor::server {

MatchClock::MatchClock(Store& store, MatchTiming timing, int threads)
    : store_(store), timing_(timing), threadCount_(threads < 1 ? 1 : threads) {}

MatchClock::~MatchClock() {
    Stop();
}

void MatchClock::Start() {
    std::size_t resumed = 0;
    for (const auto& game : store_.GamesInPlay()) {
        if (auto due = NextDue(game, timing_)) {
            Schedule(game.id, *due);
            ++resumed;
        }
    }
    if (resumed > 0) spdlog::info("resuming {} matches in play", resumed);
    std::lock_guard lock(mutex_);
    stopping_ = false;
    for (int i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { Run(); });
}

void MatchClock::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    timer_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
    storeCalls_.WaitForNone();
}

void MatchClock::OnChange(const GameRecord& game) {
    auto due = NextDue(game, timing_);
    std::lock_guard lock(mutex_);
    if (auto it = dueOf_.find(game.id); it != dueOf_.end()) {
        // Most changes (an answer that leaves the question open) keep the due time.
        if (due && *due == it->second) return;
        auto [first, last] = byDue_.equal_range(it->second);
        for (auto i = first; i != last; ++i) {
            if (i->second == game.id) {
                byDue_.erase(i);
                break;
            }
        }
        dueOf_.erase(it);
    }
    if (!due) return;
    const bool earliest = byDue_.empty() || *due < byDue_.begin()->first;
    dueOf_[game.id] = *due;
    byDue_.emplace(*due, game.id);
    Added(*due, earliest);
}

void MatchClock::Added(std::int64_t dueMs, bool earliest) {
    // The timing thread sleeps until the time it was given: only an earlier one must
    // wake it (or, with none timing, a thread to take it).
    if (timerTaken_) {
        if (dueMs < timerFor_) timer_.notify_one();
    } else if (earliest) {
        changed_.notify_one();
    }
}

void MatchClock::Schedule(const std::string& gameId, std::int64_t dueMs) {
    std::lock_guard lock(mutex_);
    if (dueOf_.contains(gameId)) return;
    const bool earliest = byDue_.empty() || dueMs < byDue_.begin()->first;
    dueOf_[gameId] = dueMs;
    byDue_.emplace(dueMs, gameId);
    Added(dueMs, earliest);
}

std::size_t MatchClock::scheduledGames() const {
    std::lock_guard lock(mutex_);
    return dueOf_.size();
}

void MatchClock::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (byDue_.empty() || timerTaken_) {
            changed_.wait(lock);
            continue;
        }
        const auto due = byDue_.begin()->first;
        const auto now = NowMs();
        if (due > now) {
            timerTaken_ = true;
            timerFor_ = due;
            timer_.wait_for(lock, std::chrono::milliseconds(due - now));
            timerTaken_ = false;
            continue;
        }
        auto gameId = byDue_.begin()->second;
        byDue_.erase(byDue_.begin());
        dueOf_.erase(gameId);
        // More due at once: another thread takes the next while this one fires.
        if (!byDue_.empty() && byDue_.begin()->first <= now) changed_.notify_one();
        lock.unlock();
        Fire(gameId);
        lock.lock();
    }
}

void MatchClock::Fire(const std::string& gameId) {
    // The store's change listener reschedules what follows. A game that was not due
    // after all (an answer closed it first) is not reported, so it is kept scheduled
    // from here.
    auto unchangedDue = std::make_shared<std::optional<std::int64_t>>();
    auto update = [this, unchangedDue](GameRecord& game) {
        if (AdvanceMatch(game, NowMs(), timing_)) return true;
        *unchangedDue = NextDue(game, timing_);
        return false;
    };
    auto after = [this, gameId, unchangedDue](std::exception_ptr error) {
        if (!error) {
            if (*unchangedDue) Schedule(gameId, **unchangedDue);
            return;
        }
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            // A failing store must not stop the other matches; try again shortly.
            spdlog::error("moving game {} on failed: {}", gameId, e.what());
        }
        Schedule(gameId, NowMs() + 1000);
    };
    if (store_.commitsWithoutWaiting()) {
        // No thread of ours waits for the commit; stop() waits for the call instead,
        // since its completion comes back here.
        storeCalls_.Begin();
        store_.UpdateGameWithoutWaiting(gameId, update,
                                        [this, after](bool, std::exception_ptr error) {
                                            after(error);
                                            storeCalls_.End();
                                        });
        return;
    }
    std::exception_ptr error;
    try {
        store_.UpdateGame(gameId, update);
    } catch (const std::exception&) {
        error = std::current_exception();
    }
    after(error);
}

}  // namespace quizdor::server
