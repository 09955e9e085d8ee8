#pragma once
// Analytics events as the game posts them (POST /analytics/events): a JSON array of at
// most 500 events {name, parameter, value, time, device}. A batch is stored whole or,
// when any event is malformed, not at all.
#include <cstdint>
#include <string>
#include <vector>

namespace quizdor::server {

struct AnalyticsEvent {
    std::string name, parameter, value;
    std::int64_t timeMs = 0;  // when the game logged it
    std::string device;
};

struct AnalyticsCount {
    std::string name, parameter;
    std::int64_t count = 0;
};

inline constexpr std::size_t kMaxAnalyticsBatch = 500;

// Throws ApiError 400 naming the event and the field at the first fault.
std::vector<AnalyticsEvent> ParseAnalyticsBatch(const std::string& body);

// What analytics may take from the store. A device's quota counts the events and
// bytes it sent in one UTC day; the table's bound counts every stored row. 0 turns
// a limit off.
struct AnalyticsLimits {
    std::int64_t eventsPerDevicePerDay = 2000;
    std::int64_t bytesPerDevicePerDay = 512 * 1024;
    std::int64_t mostTableBytes = 1024LL * 1024 * 1024;  // past it the oldest rows go
};

// What one stored event counts for against a quota and the table's bound: its texts
// and a row's fixed part (keys, times, the record's own bytes).
inline constexpr std::size_t kAnalyticsRowOverhead = 48;
std::size_t AnalyticsBytes(const AnalyticsEvent& event);
std::size_t AnalyticsBytes(const std::vector<AnalyticsEvent>& events);

// The UTC day of `ms` (days since 1970), and the whole seconds from `ms` to the next.
std::int64_t AnalyticsDay(std::int64_t ms);
int SecondsToNextDay(std::int64_t ms);

}  // namespace quizdor::server
