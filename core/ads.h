#pragma once
// Interstitial ads: starts the ad service once per run and shows an interstitial when
// a caller asks; the caller carries on at once either way.

#include "core/single_instance.h"
#include "engine/controller.h"

namespace quizdor {

class Ads : public eng::Controller, public SingleInstance<Ads> {
  public:
    void Awake() override;
    void Start() override;
    void ShowInterstitial();
};

}  // namespace quizdor
