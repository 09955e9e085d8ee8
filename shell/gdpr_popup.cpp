#include "shell/gdpr_popup.h"

#include "core/constants.h"
#include "core/pref_utils.h"
#include "core/settings.h"
#include "engine/engine.h"
#include "shell/analytics_wiring.h"

namespace quizdor {

GdprPopup::GdprPopup() {
    Bind("AcceptGDPR", [this] { AcceptGDPR(); });
    Bind("DeclineGdpr", [this] { DeclineGdpr(); });
    Bind("ViewPrivacyPolicy", [this] { ViewPrivacyPolicy(); });
}

void GdprPopup::Start() {
    if (PrefUtils::GetGdprPopupShown(engine())) return;
    popupTweenScale->PlayForward();
    backgroundTweenAlpha->PlayForward();
}

void GdprPopup::Answer(bool accepted) {
    PrefUtils::SetGdprPopupShown(engine(), 1);
    // Analytics wait for the answer: accepting lets them go, declining stops them.
    PrefUtils::SetAnalyticsConsent(engine(), accepted ? 1 : 0);
    ApplyAnalyticsConsent(engine());
    popupTweenScale->PlayReverse();
    backgroundTweenAlpha->PlayReverse();
}

void GdprPopup::AcceptGDPR() {
    Answer(true);
}

void GdprPopup::DeclineGdpr() {
    Answer(false);
}

void GdprPopup::ViewPrivacyPolicy() {
    engine().services().OpenURL(PrivacyPolicyUrl(Settings(engine())));
}

}  // namespace quizdor
