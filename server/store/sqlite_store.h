#pragma once
#include <memory>
#include <string>

#include "store.h"

namespace quizdor::server {

// One process, one connection in WAL mode with synchronous=FULL: a call that
// returned is on disk, also across a power cut.
std::unique_ptr<Store> openSqliteStore(const std::string& path);

}  // namespace quizdor::server
