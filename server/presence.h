#pragma once
// Which players are following their games: each open event stream of a game's player
// counts, and the player's "connected" state in the node follows from the count. A
// player whose last stream closed stays connected for a grace (a reconnect after a
// network blip changes nothing) and is then stored as disconnected since the moment
// that stream closed. Store writes happen on a thread of its own, so opening or
// closing a stream never waits for the store.
//
// Each instance counts its own streams: with several instances on one store, a
// player's state follows the instance that last changed it.
#include "server/store/store.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace quizdor::server {

// How long a player whose streams all closed still counts as connected.
inline constexpr std::int64_t kDisconnectGraceMs = 3000;

class Presence {
  public:
    Presence(Store& store, std::int64_t graceMs);
    ~Presence();
    Presence(const Presence&) = delete;
    Presence& operator=(const Presence&) = delete;

    // Counts one stream of `playerId` following `gameId` for as long as the handle
    // lives. Any thread; never blocks on the store.
    std::shared_ptr<void> Follow(const std::string& gameId, const std::string& playerId);

    // Joins the writer; states not yet written are dropped.
    void Stop();

  private:
    using Key = std::pair<std::string, std::string>;  // game, player
    struct Entry {
        int streams = 0;
        std::int64_t closedMs = 0;
        std::optional<bool> stored;  // the state last written (or found already so)
    };
    void Opened(const Key& key);
    void Closed(const Key& key);
    void ScheduleLocked(const Key& key, std::int64_t dueMs);
    void Run();
    // Writes the entry's state if it differs from what is stored; false to retry.
    bool Write(const Key& key, bool connected, std::int64_t atMs);

    Store& store_;
    std::int64_t graceMs_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<Key, Entry> entries_;
    std::multimap<std::int64_t, Key> due_;
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace quizdor::server
