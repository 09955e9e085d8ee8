#pragma once
// The cloud services' default instance: the client of quizdor-server that the game
// provides to its engine at start (null when it has none, as in tests without a server).

namespace quizdor::net {
class CloudClient;
}
namespace quizdor::eng {
class Engine;
}

namespace quizdor {

net::CloudClient* DefaultCloud(eng::Engine& engine);

// Whether the engine's default cloud client's last call said that the server knows this device
// under another token (net::CloudClient::MustReregister); false without a client.
bool DeviceMustReregister(eng::Engine& engine);

}  // namespace quizdor
