#include "quiz/statistici.h"

#include "bank/categories.h"
#include "core/constants.h"
#include "core/media_player.h"
#include "core/session_data.h"
#include "core/statistics.h"
#include "engine/engine.h"
#include "engine/widgets/sprite.h"
#include "quiz/fapte.h"

#include <algorithm>

namespace quizdor {

std::string RatePercent(int right, int answered) {
    if (answered <= 0) return "–";
    return std::to_string((right * 100 + answered / 2) / answered) + " %";
}

std::string SecondsText(int ms) {
    const int tenths = (ms + 50) / 100;
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " s";
}

Statistici::Statistici() {
    Bind("OnBackPressed", [this] { OnBackPressed(); });
}

std::vector<eng::Requirement> Statistici::Requires() const {
    auto r = Controller::Requires();
    for (int c = 0; c < stats::kCategories; ++c) {
        const std::string n = std::to_string(c);
        r.push_back({"catName" + n, "label"});
        r.push_back({"catBar" + n, "sprite"});
        r.push_back({"catRate" + n, "label"});
        r.push_back({"catMedal" + n, "sprite"});
    }
    for (int d = 0; d < stats::kChartDays; ++d) {
        r.push_back({"day" + std::to_string(d), "sprite"});
        r.push_back({"dayRight" + std::to_string(d), "sprite"});
    }
    return r;
}

eng::Object* Statistici::Child(const std::string& name) const {
    return object()->FindChild(name);
}

void Statistici::Start() {
    const stats::Summary s = stats::Load(engine().prefs());
    statAnswered_->text = std::to_string(s.answered);
    statRate_->text = RatePercent(s.right, s.answered);
    statBest_->text = std::to_string(s.bestStreak);
    statCurrent_->text = std::to_string(s.currentStreak);
    statFastest_->text = s.fastestMs > 0
                             ? "Cel mai rapid răspuns corect: " + SecondsText(s.fastestMs)
                             : "Cel mai rapid răspuns corect: –";
    statLifelines_->text = "Ajutoare folosite: 50:50 × " + std::to_string(s.fiftyUsed) +
                           ", Pas × " + std::to_string(s.passUsed);
    const eng::PreferenceStore& prefs = engine().prefs();
    for (int c = 0; c < stats::kCategories; ++c) {
        const std::string n = std::to_string(c);
        const Category& cat = RoundCategoryAt(c);
        const int answered = s.categoryAnswered[static_cast<size_t>(c)];
        const int right = s.categoryRight[static_cast<size_t>(c)];
        Child("catName" + n)->Get<eng::Label>()->text = std::string(cat.name);
        Child("catBar" + n)
            ->Get<eng::Sprite>()
            ->SetFill(answered > 0 ? static_cast<float>(right) / static_cast<float>(answered)
                                   : 0.f);
        Child("catRate" + n)->Get<eng::Label>()->text = RatePercent(right, answered);
        // The medal the achievements screen shows for the category.
        const int total = static_cast<int>(
            SessionData::Instance(engine()).GetQuestions(std::string(cat.name)).size());
        Child("catMedal" + n)->Get<eng::Sprite>()->sprite =
            fapte::Medal(prefs.GetInt(std::string(cat.counterKey), 0), total);
    }
    int most = 1;
    for (const auto& d : s.days) most = std::max(most, d.answered);
    for (int d = 0; d < stats::kChartDays; ++d) {
        const auto& day = s.days[static_cast<size_t>(d)];
        const std::string n = std::to_string(d);
        Child("day" + n)->Get<eng::Sprite>()->SetFill(static_cast<float>(day.answered) /
                                                      static_cast<float>(most));
        Child("dayRight" + n)
            ->Get<eng::Sprite>()
            ->SetFill(static_cast<float>(day.right) / static_cast<float>(most));
    }
    chartScale_->text = "cel mult " + std::to_string(most) + " pe zi";
    chartFirst_->text = s.days.front().date.substr(8, 2) + "." + s.days.front().date.substr(5, 2);
}

void Statistici::Update() {
    if (engine().input().BackPressed()) OnBackPressed();
}

void Statistici::OnBackPressed() {
    MediaPlayer::Instance(engine()).Click();
    engine().scenes().Load(Constants::SCENE_MENU);
}

}  // namespace quizdor
