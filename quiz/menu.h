#pragma once
// The main menu, the hub: each button plays the click and loads one screen; the
// social button opens the maker's page; the back key quits.

#include "engine/controller.h"

namespace quizdor {

class Menu : public eng::Controller {
  public:
    Menu();
    void Start() override;
    void Update() override;

    void click();
    void joc();
    void categorii();
    void fapte();
    void adaug();
    void ajut();
    void setari();
    void Statistici();
    void OnlineButtonClick();
    void like();

  private:
    void Open(const char* scene);
};

}  // namespace quizdor
