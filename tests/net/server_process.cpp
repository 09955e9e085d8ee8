#include "tests/net/server_process.h"

#include "tests/server/kit/server_process.h"

#include <signal.h>

#include <algorithm>

namespace quizdor::test {

QuizdorServer::QuizdorServer(std::string store, std::uint16_t port,
                             std::vector<std::string> extraArgs) {
    std::vector<std::string> args = {"--listen",    "127.0.0.1:" + std::to_string(port),
                                     "--store",     std::move(store),
                                     "--log-level", "warn"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    if (std::find(args.begin(), args.end(), "--bank") == args.end()) args.push_back("--no-bank");
    process_ = std::make_unique<ServerProcess>(QUIZDOR_SERVER_BIN, std::move(args));
    port_ = process_->port();
}

QuizdorServer::~QuizdorServer() {
    Stop();
}

void QuizdorServer::Stop() {
    if (!process_) return;
    process_->Stop(SIGTERM);
    process_.reset();
}

}  // namespace quizdor::test
