#pragma once
// Fan-out of game changes to open event streams. Each watched game keeps its newest
// snapshot, already formatted as events, so a change is serialised once however
// many streams watch the game. Each stream is handed every newer snapshot and
// decides itself what to send (a stream still writing folds a burst of changes into
// the latest value).
//
// A snapshot carries two events: a "put" of the whole value, and, when a version before
// it was kept, a "patch" of the top-level keys that changed since that one (a removed
// key as null). A stream that holds that version sends the patch; one that connects,
// or holds another version, gets the put.
#include "server/store/store.h"

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quizdor::server {

struct GameSnapshot;

// What an open stream offers the hub: it is handed each newer snapshot of its game.
class StreamWaiter {
  public:
    virtual ~StreamWaiter() = default;
    // Called from any thread, one snapshot after another or at once; never blocks. A
    // snapshot older than one already handed over may still come and is dropped.
    virtual void Deliver(const std::shared_ptr<const GameSnapshot>& snapshot) = 0;
};

struct GameSnapshot {
    std::int64_t version = 0;  // 0: the game does not exist
    bool over = false;         // the game has ended or does not exist: no change will come
    std::string patch;         // a "patch" event from `patchFrom`; empty when there is none
    // The version the patch applies to: the one kept before this snapshot, which is not
    // always version - 1 (a commit that changed a game twice announces only its newest).
    std::int64_t patchFrom = 0;
    // The value's members, serialised: what the next version's patch is worked out
    // against. Null unless the value is an object.
    std::shared_ptr<const SerialisedMembers> members;

    // A complete "put" event carrying the whole value. Built on first use from the
    // members, since most streams of a game only ever need the patch.
    const std::string& event() const;
    void SetEvent(std::string event);  // for a value that is not an object

  private:
    mutable std::once_flag putOnce_;
    mutable std::string put_;
};

std::string FormatPutEvent(std::int64_t version, const nlohmann::json& value);

// The snapshot of `value` at `version`: each top-level member serialised once (or
// taken from `members`, the value's members as the store serialised them), for the
// put and for a patch from `previous` when that is an older version.
std::shared_ptr<GameSnapshot> MakeSnapshot(std::int64_t version, const nlohmann::json& value,
                                           const GameSnapshot* previous,
                                           std::shared_ptr<const SerialisedMembers> members = {});

class ChangeHub {
  public:
    using Loader = std::function<std::optional<GameRecord>(const std::string& gameId)>;
    explicit ChangeHub(Loader loader);

    class Subscription {
      public:
        Subscription() = default;
        Subscription(ChangeHub* hub, std::string gameId, std::shared_ptr<StreamWaiter> waiter);
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription();

      private:
        void Release();
        ChangeHub* hub_ = nullptr;
        std::string gameId_;
        std::shared_ptr<StreamWaiter> waiter_;
    };

    Subscription Subscribe(const std::string& gameId, std::shared_ptr<StreamWaiter> waiter);
    // The newest snapshot, loading it from the store when none is kept yet (blocks).
    std::shared_ptr<const GameSnapshot> Current(const std::string& gameId);
    // The kept snapshot only; never touches the store.
    std::shared_ptr<const GameSnapshot> Latest(const std::string& gameId) const;

    // The store's change listener.
    void OnChange(const std::string& gameId, std::int64_t version, const GameRecord* record);

    std::size_t watchedGames() const;

    // Hands a new snapshot to a game's streams. Without one set, offer() delivers to
    // each on the thread that made the change; a server sets one that moves the
    // deliveries onto its own threads, all of a change's in one go.
    using FanOut = std::function<void(std::shared_ptr<const GameSnapshot> snapshot,
                                      std::vector<std::shared_ptr<StreamWaiter>> streams)>;
    void SetFanOut(FanOut fanOut);

  private:
    struct Channel {
        std::shared_ptr<const GameSnapshot> snapshot;
        std::vector<std::shared_ptr<StreamWaiter>> waiters;
        // The load in progress for streams that opened before any snapshot was kept:
        // the others wait for it instead of loading the same game again.
        std::shared_future<std::shared_ptr<const GameSnapshot>> loading;
    };

    void Unsubscribe(const std::string& gameId, const StreamWaiter* waiter);
    std::shared_ptr<const GameSnapshot> Load(const std::string& gameId);
    // Keeps `snapshot` if it is newer and hands it to the game's streams.
    void Offer(const std::string& gameId, std::shared_ptr<const GameSnapshot> snapshot);

    Loader loader_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Channel> channels_;
    std::shared_ptr<const FanOut> fanOut_;
};

}  // namespace quizdor::server
