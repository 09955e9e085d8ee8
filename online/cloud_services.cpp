#include "online/cloud_services.h"

#include "engine/engine.h"
#include "net/cloud_client.h"

namespace quizdor {

net::CloudClient* DefaultCloud(eng::Engine& engine) {
    return engine.Provided<net::CloudClient>();
}

bool DeviceMustReregister(eng::Engine& engine) {
    net::CloudClient* cloud = DefaultCloud(engine);
    return cloud && cloud->MustReregister();
}

}  // namespace quizdor
