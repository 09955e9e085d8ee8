#include "core/media_player.h"
#include "core/pref_utils.h"
#include "engine/engine.h"
#include "quiz/achievements.h"
#include "quiz/joc.h"

#include <utility>

namespace quizdor {

// The achievement rules after each answer: the category counter of a one-category
// game, then every rule not yet unlocked, in table order.

void joc::fapta(std::string msg) {
    MediaPlayer::Instance(engine()).PlaySound(sunet_msg);
    labelMsg->text = std::move(msg);
    AlphaMsg->Toggle();
}

void joc::verifica_fapte() {
    eng::PreferenceStore& prefs = engine().prefs();
    RoundFacts facts;
    facts.correct = NamesLetter(raspunscorect, selectat);
    facts.only = categorii_alese.size() == 1 ? categorii_alese[0] : -1;
    facts.forced = std::exchange(answerForced_, false);
    // 1. The category counter of a single-category game.
    if (facts.correct && facts.only >= 0) {
        const char* key = RoundCategoryAt(facts.only).counterKey.data();
        prefs.SetInt(key, prefs.GetInt(key, 0) + 1);
    }
    facts.streak = consecutive;
    facts.neurons = neuroni;
    facts.fiftyUsed = fiftyUsed;
    facts.passUsed = passUsed;
    facts.counter = [&](int c) { return prefs.GetInt(RoundCategoryAt(c).counterKey.data(), 0); };
    facts.storedNeurons = [e = &engine()] { return PrefUtils::getNeurons(*e); };
    // 2. The rules, in order; each unlock completes before the next rule is tested.
    for (const AchievementInfo& a : kAchievements) {
        if (prefs.HasKey(a.key) || !a.holds(facts)) continue;
        prefs.SetInt(a.key, 1);
        prefs.Save();
        if (prefs.GetInt("SUNETE", 0) == 1 && ownAudio_) ownAudio_->PlayOneShot(sunet_msg);
        fapta(AnnouncementText(a.title));
    }
    // 3-4. Persist the counter; the choice is cleared for the next question.
    prefs.Save();
    selectat.assign(1, 'F');  // not = "F": g++ 12 warns falsely (-Wrestrict) on it here
}

}  // namespace quizdor
