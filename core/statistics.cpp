#include "core/statistics.h"

#include "engine/prefs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace quizdor::stats {
namespace {

constexpr const char* kAnswered = "STAT_ANSWERED";
constexpr const char* kRight = "STAT_RIGHT";
constexpr const char* kBest = "STAT_BEST_STREAK";
constexpr const char* kStreak = "STAT_STREAK";
constexpr const char* kFastest = "STAT_FASTEST_MS";
constexpr const char* kFifty = "STAT_FIFTY_USED";
constexpr const char* kPass = "STAT_PASS_USED";

std::string CategoryKey(int c, const char* what) {
    return "STAT_CAT" + std::to_string(c) + "_" + what;
}

void Add(eng::PreferenceStore& s, const std::string& key, int n) {
    s.SetInt(key, s.GetInt(key, 0) + n);
}

std::string LocalToday() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char out[16];
    std::strftime(out, sizeof out, "%Y-%m-%d", &local);
    return out;
}

}  // namespace

std::function<std::string()> g_today = LocalToday;

std::string DaysBefore(const std::string& date, int n) {
    std::tm t{};
    if (std::sscanf(date.c_str(), "%d-%d-%d", &t.tm_year, &t.tm_mon, &t.tm_mday) != 3) return date;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    t.tm_mday -= n;
    t.tm_hour = 12;  // away from any daylight-saving edge
    std::mktime(&t);
    char out[16];
    std::strftime(out, sizeof out, "%Y-%m-%d", &t);
    return out;
}

void RecordAnswer(eng::PreferenceStore& s, int category, bool right, double seconds) {
    Add(s, kAnswered, 1);
    if (category >= 0 && category < kCategories) {
        Add(s, CategoryKey(category, "N"), 1);
        if (right) Add(s, CategoryKey(category, "R"), 1);
    }
    if (right) {
        Add(s, kRight, 1);
        Add(s, kStreak, 1);
        s.SetInt(kBest, std::max(s.GetInt(kBest, 0), s.GetInt(kStreak, 0)));
        const int ms = static_cast<int>(std::lround(std::max(0.0, seconds) * 1000));
        if (s.GetInt(kFastest, 0) == 0 || ms < s.GetInt(kFastest, 0))
            s.SetInt(kFastest, std::max(ms, 1));
    } else {
        s.SetInt(kStreak, 0);
    }
    s.AddToDay(g_today(), 1, right ? 1 : 0);
}

void RecordLifeline(eng::PreferenceStore& s, bool fifty) {
    Add(s, fifty ? kFifty : kPass, 1);
}

Summary Load(const eng::PreferenceStore& s) {
    Summary r;
    r.answered = s.GetInt(kAnswered, 0);
    r.right = s.GetInt(kRight, 0);
    r.bestStreak = s.GetInt(kBest, 0);
    r.currentStreak = s.GetInt(kStreak, 0);
    r.fastestMs = s.GetInt(kFastest, 0);
    r.fiftyUsed = s.GetInt(kFifty, 0);
    r.passUsed = s.GetInt(kPass, 0);
    for (int c = 0; c < kCategories; ++c) {
        r.categoryAnswered[static_cast<size_t>(c)] = s.GetInt(CategoryKey(c, "N"), 0);
        r.categoryRight[static_cast<size_t>(c)] = s.GetInt(CategoryKey(c, "R"), 0);
    }
    const std::string now = g_today();
    for (int back = kChartDays - 1; back >= 0; --back) {
        Summary::Day d{DaysBefore(now, back)};
        if (auto it = s.Days().find(d.date); it != s.Days().end()) {
            d.answered = it->second.answered;
            d.right = it->second.right;
        }
        r.days.push_back(std::move(d));
    }
    return r;
}

}  // namespace quizdor::stats
