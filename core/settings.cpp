#include "core/settings.h"

#include "engine/engine.h"

#include <memory>

namespace quizdor {

InstallSettings DefaultSettings() {
    return {QUIZDOR_SERVER_URL, QUIZDOR_FEEDBACK_ADDRESS, QUIZDOR_SOCIAL_URL, QUIZDOR_PRIVACY_URL,
            QUIZDOR_AD_GAME_ID};
}

InstallSettings& Settings(eng::Engine& engine) {
    if (auto* s = engine.Provided<InstallSettings>()) return *s;
    return engine.Provide(std::make_unique<InstallSettings>(DefaultSettings()));
}

std::string PrivacyPolicyUrl(const InstallSettings& s) {
    if (!s.privacyUrl.empty()) return s.privacyUrl;
    // Unset: the privacy page of the server the game plays on.
    std::string base = s.serverUrl;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/privacy";
}

}  // namespace quizdor
