#include "core/ads.h"

#include "core/house_ads.h"
#include "core/settings.h"
#include "engine/engine.h"
#include "engine/log.h"

namespace quizdor {

// A copy destroys its own object here, so its Start never runs.
void Ads::Awake() {
    Register(this);
}

void Ads::Start() {
    DefaultAdService(engine()).Initialize(Settings(engine()).adGameId, false);
}

void Ads::ShowInterstitial() {
    // The detached instance (no Ads object in the scene) asks the engine that made it.
    auto& service = DefaultAdService(context());
    if (service.IsReady()) {
        service.Show();
    } else {
        eng::log::Info("Interstitial ad not ready at the moment! Please try again later!");
    }
}

}  // namespace quizdor
