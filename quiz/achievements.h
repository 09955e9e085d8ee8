#pragma once
// The achievements: key, title, description and the rule that unlocks each, in one table
// (achievements.cpp). The round tests the rules in table order after each answer
// (joc_achievements.cpp); the achievements screen lists the same table, and the scene
// generator (tools/scenes/make_scenes.py) reads its rows for the screen's labels.

#include <array>
#include <functional>
#include <string>

namespace quizdor {

// What the rules read about the answer just given.
struct RoundFacts {
    int streak = 0;                      // right answers in a row, this one included
    int neurons = 0;                     // the round's total
    bool fiftyUsed = false;              // on this question
    bool passUsed = false;               // on this question
    bool correct = false;                // the answer just given was right
    bool forced = false;                 // the countdown gave it
    int only = -1;                       // the round category of a one-category game, else -1
    std::function<int(int)> counter;     // a round category's stored counter
    std::function<int()> storedNeurons;  // the stored neuron total
    bool In(int roundCategory) const { return only == roundCategory; }
    int Counter(int roundCategory) const { return counter(roundCategory); }
};

struct AchievementInfo {
    const char* key;
    const char* title;
    const char* description;  // what unlocks it, in the player's words (the screen's list)
    bool (*holds)(const RoundFacts&);
};

// The 32 achievements in rule order, which is also the order the screen lists them.
extern const std::array<AchievementInfo, 32> kAchievements;
const char* AchievementTitle(const std::string& key);

// The popup text announcing an unlock.
std::string AnnouncementText(const char* title);

}  // namespace quizdor
