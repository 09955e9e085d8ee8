#include "core/ads.h"

#include "core/settings.h"
#include "engine/log.h"
#include "net/ad_service.h"

namespace quizdor {

// A copy destroys its own object here, so its Start never runs.
void Ads::Awake() {
    Register(this);
}

void Ads::Start() {
    net::DefaultAdService().Initialize(GetSettings().adGameId, false);
}

void Ads::ShowInterstitial() {
    auto& service = net::DefaultAdService();
    if (service.IsReady()) {
        service.Show();
    } else {
        eng::log::Info("Interstitial ad not ready at the moment! Please try again later!");
    }
}

}  // namespace quizdor
