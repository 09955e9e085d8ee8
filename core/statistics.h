#pragma once
// The player's own statistics, kept in an engine's preference store: totals, streaks, the
// fastest right answer and lifeline uses as keys, per-category counts as keys, and a
// count a day in the store's table of days. The round records every scored answer and
// every lifeline use; the statistics screen reads the summary.

#include "bank/categories.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace quizdor::eng {
class PreferenceStore;
}

namespace quizdor::stats {

constexpr int kCategories = kRoundCategoryCount;  // the round's categories
constexpr int kChartDays = 30;

// A scored answer: `category` indexes the round's table (-1 when unknown), `seconds`
// is how long the question had been shown.
void RecordAnswer(eng::PreferenceStore& prefs, int category, bool right, double seconds);
void RecordLifeline(eng::PreferenceStore& prefs, bool fifty);

struct Summary {
    int answered = 0, right = 0;
    int bestStreak = 0, currentStreak = 0;
    int fastestMs = 0;  // 0: no right answer yet
    int fiftyUsed = 0, passUsed = 0;
    std::array<int, kCategories> categoryAnswered{}, categoryRight{};
    // The last 30 days, oldest first, today last.
    struct Day {
        std::string date;
        int answered = 0, right = 0;
    };
    std::vector<Day> days;
};
Summary Load(const eng::PreferenceStore& prefs);

// Today's date as "YYYY-MM-DD" (local time); tests replace it.
extern std::function<std::string()> g_today;
// The date `n` days before `date` ("YYYY-MM-DD").
std::string DaysBefore(const std::string& date, int n);

}  // namespace quizdor::stats
