#include "quiz/menu.h"

#include "core/constants.h"
#include "core/media_player.h"
#include "core/settings.h"
#include "engine/engine.h"

namespace quizdor {

Menu::Menu() {
    Bind("click", [this] { click(); });
    Bind("joc", [this] { joc(); });
    Bind("categorii", [this] { categorii(); });
    Bind("fapte", [this] { fapte(); });
    Bind("adaug", [this] { adaug(); });
    Bind("ajut", [this] { ajut(); });
    Bind("setari", [this] { setari(); });
    Bind("statistici", [this] { Statistici(); });
    Bind("OnlineButtonClick", [this] { OnlineButtonClick(); });
    Bind("like", [this] { like(); });
}

void Menu::Start() {
    eng::Engine& e = engine();
    e.services().SetTargetFrameRate(60);
    // A game started with the play button always uses every category.
    e.prefs().DeleteKey("NR");
    e.prefs().Save();
}

void Menu::Update() {
    if (engine().input().BackPressed()) engine().services().Quit();
}

void Menu::click() {
    MediaPlayer::Instance(engine()).Click();
}

void Menu::Open(const char* scene) {
    click();
    engine().scenes().Load(scene);
}

void Menu::joc() {
    Open(Constants::SCENE_GAME);
}
void Menu::categorii() {
    Open(Constants::SCENE_CATEGORIES);
}
void Menu::fapte() {
    Open(Constants::SCENE_ACHIEVEMENTS);
}
void Menu::adaug() {
    Open(Constants::SCENE_SEND_WORD);
}
void Menu::ajut() {
    Open(Constants::SCENE_FEEDBACK);
}
void Menu::setari() {
    Open(Constants::SCENE_SETTINGS);
}
void Menu::Statistici() {
    Open(Constants::SCENE_STATISTICS);
}
void Menu::OnlineButtonClick() {
    Open(Constants::SCENE_LOBBY);
}

void Menu::like() {
    click();
    engine().services().OpenURL(Settings(engine()).socialUrl);
}

}  // namespace quizdor
