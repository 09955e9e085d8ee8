#include "core/house_ads.h"

#include "engine/color.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/widgets/label.h"
#include "engine/widgets/sprite.h"

namespace quizdor {

HouseAdCard::HouseAdCard() {
    Bind("close", [this] { Close(); });
}

void HouseAdCard::Awake() {
    object()->KeepAcrossScenes();
}

bool HouseAdCard::OnBack() {
    Close();
    return true;
}

void HouseAdCard::Close() {
    engine().SetTimeScale(1);
    world()->Destroy(object());
}

net::AdService& DefaultAdService(eng::Engine& engine) {
    if (net::AdService* s = engine.Provided<net::AdService>()) return *s;
    return engine.Provide<net::AdService>(
        std::make_unique<HouseAds>(engine, engine.resources().root() / "ads"));
}

void SetDefaultAdService(eng::Engine& engine, std::unique_ptr<net::AdService> service) {
    if (service)
        engine.Provide<net::AdService>(std::move(service));
    else
        engine.Withdraw<net::AdService>();
}

void HouseAds::Initialize(const std::string& gameId, bool testMode) {
    creatives_ = net::ReadHouseCreatives(dir_);
    initialized_ = true;
    eng::log::Info("house ads: {} creatives for game {}{}", creatives_.size(), gameId,
                   testMode ? " (test mode)" : "");
}

bool HouseAds::IsReady() const {
    return initialized_ && !creatives_.empty() && engine_.clock().now() >= readyAt_ &&
           !engine_.world().Find("Interstitial");
}

void HouseAds::Show() {
    if (!IsReady()) return;
    const net::HouseCreative& c = creatives_[next_ % creatives_.size()];
    eng::Object* root = engine_.scenes().Instantiate(kCardScene);
    if (!root) return;  // the loader has said why
    ++next_;
    readyAt_ = engine_.clock().now() + kFrequencyCap;
    const auto accent = eng::ParseColor(c.accent).value_or(eng::Color{0.96f, 0.65f, 0.14f, 1});
    auto set = [&](const char* name, auto apply) {
        if (eng::Object* o = root->FindChild(name)) apply(*o);
    };
    set("AdBadge", [&](eng::Object& o) {
        if (auto* s = o.Get<eng::Sprite>()) s->color = accent;
    });
    set("AdClose", [&](eng::Object& o) {
        if (auto* s = o.Get<eng::Sprite>()) s->color = accent;
    });
    set("AdTitle", [&](eng::Object& o) {
        if (auto* l = o.Get<eng::Label>()) {
            l->text = c.title;
            l->color = accent;
        }
    });
    set("AdText", [&](eng::Object& o) {
        if (auto* l = o.Get<eng::Label>()) l->text = c.text;
    });
    engine_.SetTimeScale(0);
    eng::log::Info("house ads: showing \"{}\"", c.title);
}

}  // namespace quizdor
