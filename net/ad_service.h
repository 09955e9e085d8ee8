#pragma once
// The interstitial ad service the game talks to. No ad network is reachable, so the
// default provider is the game's house ads (core/house_ads.h): full-screen cards about
// the game's own features. The service lives in the engine context (Engine::Provide),
// one per engine.

#include <string>

namespace quizdor::net {

class AdService {
  public:
    virtual ~AdService() = default;
    virtual void Initialize(const std::string& gameId, bool testMode) = 0;
    // Whether the default placement can be shown now.
    virtual bool IsReady() const = 0;
    // Shows the default placement.
    virtual void Show() = 0;
};

}  // namespace quizdor::net
