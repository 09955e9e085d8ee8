#include "app/game_register.h"

#include "contribute/register.h"
#include "core/pref_utils.h"
#include "core/register.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "online/register.h"
#include "quiz/register.h"
#include "shell/register.h"

namespace quizdor {

void RegisterControllers(eng::Engine& engine) {
    eng::SceneManager& scenes = engine.scenes();
    RegisterCoreControllers(scenes);
    RegisterQuizControllers(scenes);
    RegisterShellControllers(scenes);
    RegisterOnlineControllers(scenes);
    RegisterContributeControllers(scenes);
    // Text size, reduced motion and contrast as stored, from the first screen on.
    scenes.onLoaded.push_back(
        [&engine](const std::string&) { PrefUtils::ApplyPresentation(engine); });
}

}  // namespace quizdor
