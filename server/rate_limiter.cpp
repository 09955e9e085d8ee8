#include "server/rate_limiter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quizdor::server {

namespace {
double Refilled(double tokens, int perMinute, RateLimiter::Clock::duration elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    return std::min(static_cast<double>(perMinute), tokens + seconds * perMinute / 60.0);
}
}  // namespace

RateLimiter::RateLimiter(std::size_t mostKeys, std::size_t mostBytes)
    : mostKeys_(std::max<std::size_t>(1, mostKeys)),
      mostBytes_(std::max<std::size_t>(kEntryOverhead * 2, mostBytes)) {}

std::optional<int> RateLimiter::Take(std::string_view key, int perMinute, Clock::time_point now) {
    if (perMinute <= 0) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto it = buckets_.find(std::string(key));
    if (it == buckets_.end()) {
        // A key too large for the whole table is never kept: it is refused as if its
        // bucket were empty.
        if (key.size() + kEntryOverhead > mostBytes_ / 2) return 60;
        if (!Fits(key.size())) MakeRoom(key.size(), now);
        it = buckets_
                 .emplace(std::string(key), Bucket{static_cast<double>(perMinute), now, perMinute})
                 .first;
        bytes_ += key.size() + kEntryOverhead;
    }
    Bucket& b = it->second;
    b.tokens = Refilled(b.tokens, perMinute, std::max(Clock::duration::zero(), now - b.updated));
    b.updated = now;
    b.perMinute = perMinute;
    if (b.tokens >= 1.0) {
        b.tokens -= 1.0;
        return std::nullopt;
    }
    const double wait = (1.0 - b.tokens) * 60.0 / perMinute;
    return std::max(1, static_cast<int>(std::ceil(wait)));
}

std::size_t RateLimiter::trackedKeys() const {
    std::lock_guard lock(mutex_);
    return buckets_.size();
}

std::size_t RateLimiter::trackedBytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

bool RateLimiter::Fits(std::size_t keyBytes) const {
    return buckets_.size() < mostKeys_ && bytes_ + keyBytes + kEntryOverhead <= mostBytes_;
}

void RateLimiter::Erase(std::unordered_map<std::string, Bucket>::iterator it) {
    bytes_ -= it->first.size() + kEntryOverhead;
    buckets_.erase(it);
}

void RateLimiter::MakeRoom(std::size_t keyBytes, Clock::time_point now) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
        const Bucket& b = it->second;
        auto next = std::next(it);
        if (Refilled(b.tokens, b.perMinute, now - b.updated) >= b.perMinute) Erase(it);
        it = next;
    }
    if (Fits(keyBytes)) return;
    // Every bucket still draining: a flood of fresh keys. The fullest quarter goes (a
    // nearly full bucket is almost a new one), so a sweep is not needed again soon
    // and the emptiest, those of the clients being held back, are kept.
    std::vector<std::pair<double, std::unordered_map<std::string, Bucket>::iterator>> fullness;
    fullness.reserve(buckets_.size());
    for (auto it = buckets_.begin(); it != buckets_.end(); ++it) {
        const Bucket& b = it->second;
        fullness.emplace_back(Refilled(b.tokens, b.perMinute, now - b.updated) / b.perMinute, it);
    }
    const std::size_t drop = std::max<std::size_t>(1, fullness.size() / 4);
    std::nth_element(fullness.begin(), fullness.begin() + static_cast<long>(drop - 1),
                     fullness.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < drop; ++i) Erase(fullness[i].second);
    while (!Fits(keyBytes) && !buckets_.empty()) Erase(buckets_.begin());
}

}  // namespace quizdor::server
