#include "server/store/postgres_store.h"
#include "server/store/sqlite_store.h"
#include "server/store/store.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace quizdor::server {

void Store::UpdateGameWithoutWaiting(const std::string&, GameUpdate, UpdateDone) {
    throw std::logic_error("this store has no commit thread of its own: use updateGame");
}

std::string DefaultSqlitePath() {
    namespace fs = std::filesystem;
    fs::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = fs::path(home) / ".local" / "share";
    } else {
        throw std::runtime_error("neither XDG_DATA_HOME nor HOME is set; pass --store sqlite:PATH");
    }
    fs::path folder = base / "quizdor";
    fs::create_directories(folder);
    return (folder / "server.db").string();
}

std::unique_ptr<Store> OpenStore(const std::string& address, const StoreOptions& options) {
    if (address.rfind("sqlite:", 0) == 0) {
        std::string path = address.substr(7);
        if (path.empty()) throw std::runtime_error("--store sqlite: needs a path");
        SqliteOptions sqlite;
        sqlite.commitWindow = options.commitWindow;
        sqlite.syncEveryCommit = options.syncEveryCommit;
        return OpenSqliteStore(path, std::move(sqlite));
    }
    if (address.rfind("postgresql://", 0) == 0 || address.rfind("postgres://", 0) == 0) {
        return OpenPostgresStore(address);
    }
    throw std::runtime_error("unknown store '" + address +
                             "': use sqlite:PATH or postgresql://...");
}

}  // namespace quizdor::server
