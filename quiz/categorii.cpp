#include "quiz/categorii.h"

#include "core/constants.h"
#include "core/media_player.h"
#include "engine/engine.h"
#include "engine/widgets/button.h"

#include <algorithm>
#include <charconv>

namespace quizdor {

categorii::categorii() {
    Bind("click_categorie", [this](eng::Component& sender) { click_categorie(sender); });
    Bind("gata", [this] { gata(); });
    Bind("back", [this] { back(); });
}

void categorii::Update() {
    if (engine().input().BackPressed()) back();
}

void categorii::click_categorie(eng::Component& sender) {
    MediaPlayer::Instance(engine()).Click();
    if (!sender.object()) return;
    // The category toggles are named by their category's number.
    const std::string& name = sender.object()->name();
    int i = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), i);
    if (ec != std::errc() || end != name.data() + name.size()) return;
    auto it = std::find(categorii_alese.begin(), categorii_alese.end(), i);
    if (it != categorii_alese.end())
        categorii_alese.erase(it);
    else
        categorii_alese.push_back(i);
}

void categorii::gata() {
    MediaPlayer::Instance(engine()).Click();
    eng::PreferenceStore& prefs = engine().prefs();
    if (!categorii_alese.empty()) {
        prefs.SetInt("NR", static_cast<int>(categorii_alese.size()));
        for (size_t p = 0; p < categorii_alese.size(); ++p)
            prefs.SetInt("CATEG" + std::to_string(p), categorii_alese[p]);
    }
    prefs.Save();
    engine().scenes().Load(Constants::SCENE_GAME);
}

void categorii::back() {
    MediaPlayer::Instance(engine()).Click();
    engine().scenes().Load(Constants::SCENE_MENU);
}

}  // namespace quizdor
