#include "server/analytics.h"

#include "server/api_error.h"
#include "server/validation.h"

#include <nlohmann/json.hpp>
#include <utf8.h>

#include <algorithm>

namespace quizdor::server {
namespace {

struct Field {
    const char* key;
    std::size_t maxBytes;
    std::string AnalyticsEvent::*member;
};

constexpr Field kTextFields[] = {{"name", 64, &AnalyticsEvent::name},
                                 {"parameter", 128, &AnalyticsEvent::parameter},
                                 {"value", 256, &AnalyticsEvent::value},
                                 {"device", 128, &AnalyticsEvent::device}};

}  // namespace

std::vector<AnalyticsEvent> ParseAnalyticsBatch(const std::string& body) {
    auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded()) throw ApiError::InvalidArgument("the body is not valid JSON");
    if (!j.is_array()) throw ApiError::InvalidArgument("the body must be an array of events");
    if (j.empty()) throw ApiError::InvalidArgument("the batch holds no events");
    if (j.size() > kMaxAnalyticsBatch)
        throw ApiError::InvalidArgument("a batch holds at most " +
                                        std::to_string(kMaxAnalyticsBatch) + " events, not " +
                                        std::to_string(j.size()));
    std::vector<AnalyticsEvent> out;
    out.reserve(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
        const auto& e = j[i];
        const std::string at = "event " + std::to_string(i);
        if (!e.is_object()) throw ApiError::InvalidArgument(at + " is not an object");
        for (auto& [key, v] : e.items()) {
            bool known = key == "time";
            for (const Field& f : kTextFields) known = known || key == f.key;
            if (!known) throw ApiError::InvalidArgument(at + ": unknown key '" + key + "'");
        }
        AnalyticsEvent event;
        for (const Field& f : kTextFields) {
            if (!e.contains(f.key) || !e[f.key].is_string())
                throw ApiError::InvalidArgument(at + ": '" + f.key + "' must be a text");
            std::string text = e[f.key].get<std::string>();
            if (text.size() > f.maxBytes)
                throw ApiError::InvalidArgument(at + ": '" + f.key + "' is longer than " +
                                                std::to_string(f.maxBytes) + " bytes");
            if (!utf8::is_valid(text.begin(), text.end()) ||
                FindControlCharacter(text) != std::string::npos)
                throw ApiError::InvalidArgument(at + ": '" + f.key +
                                                "' holds control characters or is not UTF-8");
            event.*f.member = std::move(text);
        }
        if (event.name.empty()) throw ApiError::InvalidArgument(at + ": 'name' is empty");
        if (!e.contains("time") || !e["time"].is_number_integer() ||
            e["time"].get<std::int64_t>() < 0)
            throw ApiError::InvalidArgument(at + ": 'time' must be milliseconds since 1970");
        event.timeMs = e["time"].get<std::int64_t>();
        out.push_back(std::move(event));
    }
    return out;
}

std::size_t AnalyticsBytes(const AnalyticsEvent& event) {
    return event.name.size() + event.parameter.size() + event.value.size() + event.device.size() +
           kAnalyticsRowOverhead;
}

std::size_t AnalyticsBytes(const std::vector<AnalyticsEvent>& events) {
    std::size_t total = 0;
    for (const auto& e : events) total += AnalyticsBytes(e);
    return total;
}

namespace {
constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;
}

std::int64_t AnalyticsDay(std::int64_t ms) {
    return ms / kDayMs;
}

int SecondsToNextDay(std::int64_t ms) {
    const std::int64_t left = kDayMs - ms % kDayMs;
    return static_cast<int>(std::max<std::int64_t>(1, (left + 999) / 1000));
}

}  // namespace quizdor::server
