#pragma once
#include <chrono>
#include <cstdint>

namespace quizdor::server {

// Server time in milliseconds since the Unix epoch: the stamp of emotes and games.
inline std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace quizdor::server
