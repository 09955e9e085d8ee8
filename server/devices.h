#pragma once
// The operator's command over registered devices.
#include <string>

namespace quizdor::server {

// Forgets a registered device, so it can register again (a player whose token file is
// gone). Prints what happened; returns 0 when the device was registered, 1 when not.
int ResetDevice(const std::string& storeAddress, const std::string& deviceId);

}  // namespace quizdor::server
