#pragma once
// Values an installation supplies. Defaults come from the build (CMake cache
// variables); the game's command line can override each. Each engine runs with its own.

#include <string>

namespace quizdor::eng {
class Engine;
}

namespace quizdor {

struct InstallSettings {
    std::string serverUrl;        // base address of the Quizdor server
    std::string feedbackAddress;  // feedback mail address
    std::string socialUrl;        // the maker's social page
    std::string privacyUrl;       // privacy-policy page; empty: the server's /privacy
    std::string adGameId;         // ad service game id
};

// The build's values.
InstallSettings DefaultSettings();
// The settings an engine runs with: those provided to it at start, else the build's.
InstallSettings& Settings(eng::Engine& engine);
// The privacy-policy page: the settings' own, else the /privacy page of the server the
// game plays on.
std::string PrivacyPolicyUrl(const InstallSettings& s);

}  // namespace quizdor
