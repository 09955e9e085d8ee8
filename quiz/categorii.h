#pragma once
// Category selection: the player picks which categories a round draws from; confirming
// stores the picks ("NR", "CATEG0"...) and starts the round.

#include "engine/controller.h"

#include <vector>

namespace quizdor {

class categorii : public eng::Controller {
  public:
    categorii();
    void Update() override;

    void click_categorie(eng::Component& sender);
    void gata();
    void back();

    std::vector<int> categorii_alese;
};

}  // namespace quizdor
