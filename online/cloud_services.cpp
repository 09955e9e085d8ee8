#include "online/cloud_services.h"

#include "engine/engine.h"
#include "net/cloud_client.h"

namespace quizdor {

net::CloudClient* DefaultCloud() {
    return eng::Engine::Has() ? eng::Engine::Get().Provided<net::CloudClient>() : nullptr;
}

bool DeviceMustReregister() {
    net::CloudClient* cloud = DefaultCloud();
    return cloud && cloud->MustReregister();
}

}  // namespace quizdor
