#pragma once
// The cloud services' default instance: the client of quizdor-server that the game
// sets up at start (null when it has none, as in tests without a server).

namespace quizdor::net {
class CloudClient;
}

namespace quizdor {

net::CloudClient* DefaultCloud();

// Whether the default cloud client's last call said that the server knows this device
// under another token (net::CloudClient::MustReregister); false without a client.
bool DeviceMustReregister();

}  // namespace quizdor
