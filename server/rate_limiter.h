#pragma once
// Token buckets per key ("token:<device>", "address:<ip>"), so that one client cannot
// flood registration, matchmaking, submissions or the function calls of everyone.
// Keys name what the server has verified (a device whose token checked out) or what
// the client cannot choose freely (its address), never bytes it sent unchecked.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quizdor::server {

// Requests a minute; 0 turns that limit off. A client may spend a whole minute's
// allowance at once and then goes at the steady rate.
struct RateLimits {
    int callsPerToken = 600;     // function calls and game reads of one verified device
    int callsPerAddress = 6000;  // every request but /healthz from one client address
    int registrationsPerAddress = 30;
    int createGamesPerToken = 60;
    int submissionsPerAddress = 20;
};

class RateLimiter {
  public:
    using Clock = std::chrono::steady_clock;

    // What one bucket costs besides its key's bytes (node, hash slot, bucket).
    static constexpr std::size_t kEntryOverhead = 96;

    // The table never holds more than `mostKeys` buckets or `mostBytes` bytes (keys
    // and overhead together).
    explicit RateLimiter(std::size_t mostKeys = 100000, std::size_t mostBytes = 16u << 20);

    // Takes one request from `key`'s bucket; nullopt when allowed, else the whole
    // seconds until the next one would be (at least 1).
    std::optional<int> Take(std::string_view key, int perMinute,
                            Clock::time_point now = Clock::now());

    std::size_t trackedKeys() const;
    std::size_t trackedBytes() const;

  private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point updated;
        int perMinute = 0;
    };
    // Makes room for one more key of `keyBytes`: buckets that have refilled go first
    // (they are indistinguishable from new ones); when that is not enough, the fullest
    // of the rest, so the buckets of those being held back stay.
    void MakeRoom(std::size_t keyBytes, Clock::time_point now);
    bool Fits(std::size_t keyBytes) const;
    void Erase(std::unordered_map<std::string, Bucket>::iterator it);

    const std::size_t mostKeys_;
    const std::size_t mostBytes_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
    std::size_t bytes_ = 0;
};

}  // namespace quizdor::server
