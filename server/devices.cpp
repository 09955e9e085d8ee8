#include "server/devices.h"

#include "server/server_app.h"
#include "server/store/store.h"

#include <iostream>

namespace quizdor::server {

int ResetDevice(const std::string& storeAddress, const std::string& deviceId) {
    const std::string address = ResolveStoreAddress(storeAddress);
    // Opening the store checks the address and creates its tables when they are new.
    const bool removed = OpenStore(address)->RemoveDevice(deviceId);
    if (!removed) {
        std::cout << "no device '" << deviceId << "' is registered\n";
        return 1;
    }
    std::cout << "device '" << deviceId << "' reset: it registers again on its next call\n";
    return 0;
}

}  // namespace quizdor::server
