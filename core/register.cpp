#include "core/register.h"

#include "core/ads.h"
#include "core/house_ads.h"
#include "core/media_player.h"
#include "engine/scene.h"

namespace quizdor {

void RegisterCoreControllers(eng::SceneManager& scenes) {
    scenes.RegisterController("MediaPlayer", [] { return std::make_unique<MediaPlayer>(); });
    scenes.RegisterController("Ads", [] { return std::make_unique<Ads>(); });
    scenes.RegisterController("HouseAdCard", [] { return std::make_unique<HouseAdCard>(); });
}

}  // namespace quizdor
