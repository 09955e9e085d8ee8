#pragma once
// Moves live matches on when nobody calls: closes a question at its deadline (plus
// grace) and opens the next one after the reveal. Every due time comes from the
// stored game, so a restarted server picks up where it stood: start() schedules
// every game in play, and overdue ones are handled at once.
#include "server/game_rules.h"
#include "server/in_flight.h"
#include "server/store/store.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quizdor::server {

class MatchClock {
  public:
    // `threads` store updates may run at once, so that many matches falling due
    // together share the store's group commits.
    MatchClock(Store& store, MatchTiming timing, int threads = 8);
    ~MatchClock();
    MatchClock(const MatchClock&) = delete;
    MatchClock& operator=(const MatchClock&) = delete;

    // Schedules every game in play and starts the threads.
    void Start();
    // Joins the threads and waits for the store calls they left queued; pending work is
    // dropped (the store keeps what is due).
    void Stop();

    // Each stored change of a game made by this process: reschedules it (from any
    // thread; never blocks on the store).
    void OnChange(const GameRecord& game);

    std::size_t scheduledGames() const;

  private:
    void Schedule(const std::string& gameId, std::int64_t dueMs);
    // Under mutex_: `dueMs` was just added; wakes whoever must time it.
    void Added(std::int64_t dueMs, bool earliest);
    void Run();
    void Fire(const std::string& gameId);

    Store& store_;
    MatchTiming timing_;
    int threadCount_;
    mutable std::mutex mutex_;
    // The thread that sleeps until the earliest due time waits on `timer_`, the others
    // untimed on `changed_`: a change of the earliest wakes one thread, not all.
    std::condition_variable changed_;
    std::condition_variable timer_;
    bool timerTaken_ = false;
    std::int64_t timerFor_ = 0;  // the due time the timing thread sleeps until
    std::multimap<std::int64_t, std::string> byDue_;
    std::unordered_map<std::string, std::int64_t> dueOf_;
    bool stopping_ = false;
    // Store calls whose completion is still to come back here.
    InFlight storeCalls_;
    std::vector<std::thread> threads_;
};

}  // namespace quizdor::server
