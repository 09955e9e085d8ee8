#include "quiz/register.h"

#include "core/ads.h"
#include "core/media_player.h"
#include "engine/scene.h"
#include "quiz/joc.h"
#include "quiz/menu.h"

namespace quizdor {

void RegisterControllers() {
    eng::RegisterController("MediaPlayer", [] { return std::make_unique<MediaPlayer>(); });
    eng::RegisterController("Ads", [] { return std::make_unique<Ads>(); });
    eng::RegisterController("joc", [] { return std::make_unique<joc>(); });
    eng::RegisterController("Menu", [] { return std::make_unique<Menu>(); });
}

}  // namespace quizdor
