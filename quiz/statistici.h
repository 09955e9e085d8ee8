#pragma once
// The statistics screen "StatisticsScene": the player's own figures from what the
// round records (core/statistics.h): questions answered, right rate, best and current
// streak, a bar per category with its right rate and medal, the last 30 days as a
// chart, the fastest right answer and the lifelines used. It only reads.

#include "engine/controller.h"
#include "engine/widgets/label.h"

#include <vector>

namespace quizdor {

class Statistici : public eng::Controller {
  public:
    Statistici();
    void Start() override;
    void Update() override;
    std::vector<eng::Requirement> Requires() const override;
    void OnBackPressed();

  private:
    eng::Object* Child(const std::string& name) const;
    eng::Lookup<eng::Label> statAnswered_{this, "statAnswered"}, statRate_{this, "statRate"},
        statBest_{this, "statBest"}, statCurrent_{this, "statCurrent"},
        statFastest_{this, "statFastest"}, statLifelines_{this, "statLifelines"},
        chartScale_{this, "chartScale"}, chartFirst_{this, "chartFirst"};
};

// "73 %" for `right` of `answered`, "–" for none answered.
std::string RatePercent(int right, int answered);
// Milliseconds as "2,4 s" (a decimal comma).
std::string SecondsText(int ms);

}  // namespace quizdor
