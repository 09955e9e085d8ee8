#pragma once
#include "server/store/store.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quizdor::server {

// Several server instances may share one database. Each game change is stored under
// a rising version and announced with NOTIFY quizdor_games
// '{"id":..,"version":..,"from":..}' ("from" names the announcing store); every
// instance LISTENs and reloads the games its streams watch, those announced together
// in one query.
std::unique_ptr<Store> OpenPostgresStore(const std::string& url, int poolSize = 8);

// The queries `store` has sent to read games by id (loadGame's and the reads of
// announced games); 0 for a store that is not PostgreSQL's.
std::int64_t PostgresGameReads(const Store& store);

}  // namespace quizdor::server
