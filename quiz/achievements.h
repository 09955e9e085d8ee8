#pragma once
// The achievements: keys, titles and the category counters they read. The rules
// themselves live with the round (joc::verifica_fapte); the achievements screen reads
// the same keys.

#include <array>
#include <string>

namespace quizdor {

struct AchievementInfo {
    const char* key;
    const char* title;
};

// The 32 keys in the order the achievements screen lists them (the 31 rules in rule
// order, with SPERANTA after CLARVAZATOR).
extern const std::array<AchievementInfo, 32> kAchievements;
const char* AchievementTitle(const std::string& key);

// Category counter key of each index of the round's category table.
extern const std::array<const char*, 15> kCounterKeys;

// The popup text announcing an unlock.
std::string AnnouncementText(const char* title);

}  // namespace quizdor
