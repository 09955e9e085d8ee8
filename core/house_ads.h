#pragma once
// House ads: the default ad service, interstitial cards about the game's own features
// (net::ReadHouseCreatives reads them from data/ads/*.json) shown on the card of
// data/scenes/reclama.json. Ready once its creatives are loaded; a shown card holds the
// input (and stops game time, as a real interstitial pauses the app) until its close
// control "AdClose" or the back key is pressed; after a show it is not ready again for
// 60 s.

#include "engine/controller.h"
#include "net/ad_service.h"
#include "net/house_ads.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quizdor::eng {
class Engine;
}

namespace quizdor {

class HouseAds : public net::AdService {
  public:
    static constexpr double kFrequencyCap = 60.0;  // seconds between shows
    static constexpr const char* kCardScene = "reclama";

    HouseAds(eng::Engine& engine, std::filesystem::path adsDir)
        : engine_(engine), dir_(std::move(adsDir)) {}
    void Initialize(const std::string& gameId, bool testMode) override;
    bool IsReady() const override;
    void Show() override;

    bool initialized() const { return initialized_; }
    const std::vector<net::HouseCreative>& creatives() const { return creatives_; }

  private:
    eng::Engine& engine_;
    std::filesystem::path dir_;
    std::vector<net::HouseCreative> creatives_;
    bool initialized_ = false;
    double readyAt_ = 0;
    size_t next_ = 0;
};

// The card's controller ("HouseAdCard"): closing removes the card and lets game time
// run again.
class HouseAdCard : public eng::Controller {
  public:
    HouseAdCard();
    void Awake() override;
    bool OnBack() override;
    void Close();
};

// The engine's ad service; house ads on the data root's ads/ folder unless the game
// (or a test) provided another.
net::AdService& DefaultAdService(eng::Engine& engine);
// Replaces it; null goes back to fresh house ads on next use.
void SetDefaultAdService(eng::Engine& engine, std::unique_ptr<net::AdService> service);

}  // namespace quizdor
