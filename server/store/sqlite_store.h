#pragma once
#include "server/store/store.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

struct sqlite3;

namespace quizdor::server {

struct SqliteOptions {
    // Read connections; reads run on them side by side, never behind the writer.
    int readers = 8;
    // Called once on each connection as it opens, the writer first. Fault injection
    // in tests (an authorizer, a page limit) goes here.
    std::function<void(sqlite3* connection, bool writer)> onOpen;
    // See StoreOptions.
    std::chrono::microseconds commitWindow{0};
    bool syncEveryCommit = true;
};

// One process, WAL mode with synchronous=FULL and group commit: a call that
// returned is on disk, also across a power cut. With syncEveryCommit false
// (synchronous=NORMAL) it survives a crash of the process, not of the machine.
std::unique_ptr<Store> OpenSqliteStore(const std::string& path, SqliteOptions options = {});

}  // namespace quizdor::server
