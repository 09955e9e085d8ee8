#include "server/store/postgres_store.h"

#include "server/api_error.h"
#include "server/store/schema.h"
#include "server/submissions.h"

#include <libpq-fe.h>
#include <poll.h>
#include <spdlog/spdlog.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quizdor::server {

namespace {

constexpr const char* kChannel = "quizdor_games";
// Held while the schema is created, so instances starting together don't race on
// CREATE TABLE IF NOT EXISTS.
constexpr const char* kSchemaLockKey = "727431";

class Result {
  public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(Result&& o) noexcept : r_(std::exchange(o.r_, nullptr)) {}
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    int rows() const { return PQntuples(r_); }
    std::string Text(int row, int col) const {
        return std::string(PQgetvalue(r_, row, col),
                           static_cast<std::size_t>(PQgetlength(r_, row, col)));
    }
    std::int64_t Integer(int row, int col) const { return std::stoll(Text(row, col)); }
    bool Boolean(int row, int col) const { return Text(row, col) == "t"; }
    std::string sqlState() const {
        const char* s = PQresultErrorField(r_, PG_DIAG_SQLSTATE);
        return s ? s : "";
    }
    bool ok() const {
        auto st = PQresultStatus(r_);
        return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
    }
    std::string error() const { return PQresultErrorMessage(r_); }
    std::string affectedRows() const { return PQcmdTuples(r_); }
    PGresult* get() const { return r_; }

  private:
    PGresult* r_;
};

using Params = std::vector<std::string>;

Result ExecRaw(PGconn* conn, const char* sql, const Params& params = {}) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params) values.push_back(p.c_str());
    return Result(PQexecParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0));
}

// A call that meets a lost database connection is answered 503 at once: the client
// may try again, and the pool reconnects on the next borrow once the database is back.
ApiError Unavailable() {
    return ApiError(503, "UNAVAILABLE", "the database is unavailable; try again shortly");
}

Result Exec(PGconn* conn, const char* sql, const Params& params = {}) {
    Result r = ExecRaw(conn, sql, params);
    if (!r.ok()) {
        if (PQstatus(conn) != CONNECTION_OK) throw Unavailable();
        throw std::runtime_error("postgresql: " + r.error());
    }
    return r;
}

std::vector<SqlRow> RunSql(PGconn* conn, const std::string& sql,
                           const std::vector<SqlValue>& values) {
    Params params;
    for (const auto& v : values)
        params.push_back(std::holds_alternative<std::int64_t>(v)
                             ? std::to_string(std::get<std::int64_t>(v))
                             : std::get<std::string>(v));
    Result r = Exec(conn, sql.c_str(), params);
    std::vector<SqlRow> rows;
    const int columns = PQnfields(r.get());
    for (int i = 0; i < r.rows(); ++i) {
        SqlRow row;
        for (int c = 0; c < columns; ++c) row.push_back(r.Text(i, c));
        rows.push_back(std::move(row));
    }
    return rows;
}

PGconn* Connect(const std::string& url) {
    PGconn* conn = PQconnectdb(url.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string message = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("cannot connect to PostgreSQL: " + message);
    }
    return conn;
}

GameRecord ReadGame(const Result& r, int row) {
    GameRecord g;
    g.id = r.Text(row, 0);
    g.category = r.Text(row, 1);
    g.language = r.Text(row, 2);
    g.createdMs = r.Integer(row, 3);
    g.version = r.Integer(row, 4);
    g.ended = r.Boolean(row, 5);
    g.waiting = r.Boolean(row, 6);
    RestoreGameValue(g, r.Text(row, 7));
    return g;
}

std::string BoolText(bool b) {
    return b ? "true" : "false";
}

// A text[] literal holding `items`, each quoted.
std::string TextArray(const std::vector<std::string>& items) {
    std::string out = "{";
    for (const auto& item : items) {
        if (out.size() > 1) out += ',';
        out += '"';
        for (char c : item) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + '}';
}

// Names one store among those announcing on the channel.
std::string RandomOrigin() {
    std::random_device device;
    std::uniform_int_distribution<std::uint64_t> pick;
    const std::uint64_t value = pick(device);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 0; i < 16; ++i) out[static_cast<std::size_t>(i)] = kHex[(value >> (i * 4)) & 15];
    return out;
}

// Strips user and password from a connection URL for display.
std::string Redact(const std::string& url) {
    auto scheme = url.find("://");
    if (scheme == std::string::npos) return "postgresql";
    auto rest = url.substr(scheme + 3);
    auto at = rest.find('@');
    auto slash = rest.find('/');
    if (at != std::string::npos && (slash == std::string::npos || at < slash))
        rest = rest.substr(at + 1);
    auto query = rest.find('?');
    if (query != std::string::npos) rest = rest.substr(0, query);
    return url.substr(0, scheme + 3) + rest;
}

// A fixed set of connections; a caller borrows one for a whole transaction.
class Pool {
  public:
    Pool(const std::string& url, int size) : url_(url) {
        for (int i = 0; i < size; ++i) idle_.push_back(Connect(url));
    }
    ~Pool() {
        for (auto* c : idle_) PQfinish(c);
    }

    class Lease {
      public:
        Lease(Pool& pool, PGconn* conn) : pool_(pool), conn_(conn) {}
        ~Lease() { pool_.GiveBack(conn_); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        PGconn* get() const { return conn_; }

      private:
        Pool& pool_;
        PGconn* conn_;
    };

    Lease Borrow() {
        std::unique_lock lock(mutex_);
        available_.wait(lock, [&] { return !idle_.empty(); });
        PGconn* conn = idle_.back();
        idle_.pop_back();
        lock.unlock();
        if (PQstatus(conn) != CONNECTION_OK) PQreset(conn);
        if (PQstatus(conn) != CONNECTION_OK) {
            GiveBack(conn);
            throw Unavailable();
        }
        return Lease(*this, conn);
    }

  private:
    void GiveBack(PGconn* conn) {
        // A connection left inside a failed transaction would poison the next caller.
        if (PQtransactionStatus(conn) != PQTRANS_IDLE) PQclear(PQexec(conn, "ROLLBACK"));
        {
            std::lock_guard lock(mutex_);
            idle_.push_back(conn);
        }
        available_.notify_one();
    }

    std::string url_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<PGconn*> idle_;
};

class Transaction {
  public:
    explicit Transaction(PGconn* conn) : conn_(conn) { Exec(conn_, "BEGIN"); }
    ~Transaction() {
        if (!done_) PQclear(PQexec(conn_, "ROLLBACK"));
    }
    void Commit() {
        Exec(conn_, "COMMIT");
        done_ = true;
    }

  private:
    PGconn* conn_;
    bool done_ = false;
};

class PostgresStore final : public Store {
  public:
    PostgresStore(const std::string& url, int poolSize) : url_(url), pool_(url, poolSize) {
        auto lease = pool_.Borrow();
        Exec(lease.get(), (std::string("SELECT pg_advisory_lock(") + kSchemaLockKey + ")").c_str());
        Result r(
            PQexec(lease.get(), StoreSchema(kPostgresDialect)
                                    .c_str()));  // several statements: not through PQexecParams
        if (r.ok()) AddMissingSubmissionKeys(lease.get());
        Exec(lease.get(),
             (std::string("SELECT pg_advisory_unlock(") + kSchemaLockKey + ")").c_str());
        if (!r.ok()) throw std::runtime_error("postgresql schema: " + r.error());
        wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd_ < 0) throw std::runtime_error("eventfd failed");
    }

    // Once, for a store written before submissions had keys; under the schema lock.
    static void AddMissingSubmissionKeys(PGconn* c) {
        Transaction tx(c);
        Result missing = Exec(c, kSubmissionsWithoutKey);
        for (int i = 0; i < missing.rows(); ++i)
            Exec(c, "INSERT INTO submission_keys(id, question_key) VALUES($1, $2)",
                 {missing.Text(i, 0), DuplicateKey(missing.Text(i, 1))});
        tx.Commit();
    }

    ~PostgresStore() override {
        stopping_ = true;
        std::uint64_t one = 1;
        if (write(wakeFd_, &one, sizeof one) < 0)
            spdlog::warn("could not wake the notification thread");
        if (listenerThread_.joinable()) listenerThread_.join();
        {
            std::lock_guard lock(announcedMutex_);
            announcedCv_.notify_all();
        }
        for (auto& t : announcedLoaders_) t.join();
        close(wakeFd_);
    }

    std::string describe() const override { return Redact(url_); }

    bool AddDevice(const std::string& deviceId, const std::string& tokenHash,
                   std::int64_t nowMs) override {
        auto lease = pool_.Borrow();
        Result r =
            ExecRaw(lease.get(),
                    "INSERT INTO devices(device_id, token_hash, created_ms) VALUES($1, $2, $3)"
                    " ON CONFLICT DO NOTHING",
                    {deviceId, tokenHash, std::to_string(nowMs)});
        if (!r.ok() && PQstatus(lease.get()) != CONNECTION_OK) throw Unavailable();
        if (!r.ok()) throw std::runtime_error("postgresql: " + r.error());
        return r.affectedRows() == "1";
    }

    bool RemoveDevice(const std::string& deviceId) override {
        auto lease = pool_.Borrow();
        Result r = ExecRaw(lease.get(), "DELETE FROM devices WHERE device_id = $1", {deviceId});
        if (!r.ok() && PQstatus(lease.get()) != CONNECTION_OK) throw Unavailable();
        if (!r.ok()) throw std::runtime_error("postgresql: " + r.error());
        return r.affectedRows() != "0";
    }

    std::optional<std::string> DeviceForTokenHash(const std::string& tokenHash) override {
        auto lease = pool_.Borrow();
        Result r =
            Exec(lease.get(), "SELECT device_id FROM devices WHERE token_hash = $1", {tokenHash});
        if (r.rows() == 0) return std::nullopt;
        return r.Text(0, 0);
    }

    std::optional<GameRecord> LoadGame(const std::string& id) override {
        // The listener loading the announced game it is being handed: the batch read it.
        if (Delivery* d = delivering_;
            d && d->store == this && d->fetched && !d->taken && d->id == id) {
            d->taken = true;
            if (d->row < 0) return std::nullopt;
            return ReadGame(*d->read, d->row);
        }
        NoteInterest(id);
        gameReads_.fetch_add(1, std::memory_order_relaxed);
        auto lease = pool_.Borrow();
        Result r = Exec(
            lease.get(),
            (std::string("SELECT ") + kGameColumns + " FROM games WHERE id = $1").c_str(), {id});
        if (r.rows() == 0) return std::nullopt;
        return ReadGame(r, 0);
    }

    std::vector<GameRecord> GamesCreatedSince(std::int64_t sinceMs, std::size_t limit) override {
        auto lease = pool_.Borrow();
        Result r = Exec(lease.get(),
                        (std::string("SELECT ") + kGameColumns +
                         " FROM games WHERE created_ms >= $1 ORDER BY created_ms DESC, id LIMIT $2")
                            .c_str(),
                        {std::to_string(sinceMs), std::to_string(limit)});
        std::vector<GameRecord> games;
        for (int i = 0; i < r.rows(); ++i) games.push_back(ReadGame(r, i));
        return games;
    }

    std::vector<GameRecord> GamesInPlay() override {
        auto lease = pool_.Borrow();
        Result r = Exec(
            lease.get(),
            (std::string("SELECT ") + kGameColumns + " FROM games WHERE NOT ended AND NOT waiting")
                .c_str(),
            {});
        std::vector<GameRecord> games;
        for (int i = 0; i < r.rows(); ++i) games.push_back(ReadGame(r, i));
        return games;
    }

    std::vector<GameRecord> LobbyGames(std::int64_t sinceMs, std::size_t limit,
                                       const std::string& playerId) override {
        auto lease = pool_.Borrow();
        // The substring test spares parsing the games the player is not in.
        Result r = Exec(
            lease.get(),
            "SELECT id, category, language, created_ms, version, ended, waiting, "
            "json_build_object('name', v->'name', 'maxPlayers', v->'maxPlayers', "
            "'emote', v->'emote', 'emoteDate', v->'emoteDate', 'players', v->'players', "
            "'current', v->'current', 'questionCount', v->'questionCount')::text "
            "FROM (SELECT id, category, language, created_ms, version, ended, waiting, "
            "value::json AS v FROM games WHERE id IN ("
            "(SELECT id FROM games WHERE created_ms >= $1 AND NOT ended "
            "ORDER BY created_ms DESC, id LIMIT $2) "
            "UNION (SELECT id FROM games WHERE created_ms >= $1 AND strpos(value, $3) > 0 AND "
            "(value::json -> 'players' -> $4) IS NOT NULL ORDER BY created_ms DESC, id LIMIT $2))"
            ") listed ORDER BY created_ms DESC, id",
            {std::to_string(sinceMs), std::to_string(limit), '"' + playerId + '"', playerId});
        std::vector<GameRecord> games;
        for (int i = 0; i < r.rows(); ++i) games.push_back(ReadGame(r, i));
        return games;
    }

    GameRecord Seat(const std::string& category, const std::string& language, std::int64_t sinceMs,
                    const DecideSeat& decide) override {
        GameRecord stored;
        {
            auto lease = pool_.Borrow();
            PGconn* c = lease.get();
            Transaction tx(c);
            // Two instances seating players of the same category must not both open a
            // new game: the transaction-scoped lock queues them.
            Exec(c, "SELECT pg_advisory_xact_lock(hashtext($1 || chr(31) || $2))",
                 {category, language});
            Result r = Exec(c,
                            (std::string("SELECT ") + kGameColumns +
                             " FROM games WHERE category = $1 AND language = $2 AND waiting AND "
                             "created_ms >= $3"
                             " ORDER BY created_ms, id LIMIT 1 FOR UPDATE")
                                .c_str(),
                            {category, language, std::to_string(sinceMs)});
            std::optional<GameRecord> waiting;
            if (r.rows() > 0) waiting = ReadGame(r, 0);
            SeatDecision decision = decide(std::move(waiting));
            stored = std::move(decision.record);
            if (decision.isNew) {
                stored.version = 1;
                Exec(c,
                     "INSERT INTO games(id, category, language, created_ms, version, ended, "
                     "waiting, value)"
                     " VALUES($1, $2, $3, $4, $5, $6, $7, $8)",
                     {stored.id, stored.category, stored.language, std::to_string(stored.createdMs),
                      std::to_string(stored.version), BoolText(stored.ended),
                      BoolText(stored.waiting), StoredGameValue(stored)});
            } else if (decision.changed) {
                stored.version += 1;
                WriteGame(c, stored);
            } else {
                tx.Commit();
                return stored;
            }
            Announce(c, stored);
            tx.Commit();
        }
        NotifyLocal(stored);
        return stored;
    }

    std::optional<GameRecord> UpdateGame(const std::string& id, const GameUpdate& update) override {
        GameRecord stored;
        {
            auto lease = pool_.Borrow();
            PGconn* c = lease.get();
            Transaction tx(c);
            Result r = Exec(
                c,
                (std::string("SELECT ") + kGameColumns + " FROM games WHERE id = $1 FOR UPDATE")
                    .c_str(),
                {id});
            if (r.rows() == 0) return std::nullopt;
            GameRecord game = ReadGame(r, 0);
            if (!update(game)) {
                tx.Commit();
                return game;
            }
            game.version += 1;
            WriteGame(c, game);
            Announce(c, game);
            tx.Commit();
            stored = std::move(game);
        }
        NotifyLocal(stored);
        return stored;
    }

    std::int64_t AddSubmission(const Submission& q) override {
        auto lease = pool_.Borrow();
        Transaction tx(lease.get());
        auto id = InsertSubmission(lease.get(), q, DuplicateKey(q.question));
        tx.Commit();
        return id;
    }

    std::optional<std::int64_t> AddSubmissionUnlessDuplicate(const Submission& q) override {
        const std::string key = DuplicateKey(q.question);
        auto lease = pool_.Borrow();
        PGconn* c = lease.get();
        Transaction tx(c);
        // Posts of one key queue here, whichever instance took them; other keys and
        // every other call go on.
        Exec(c, "SELECT pg_advisory_xact_lock(hashtext('proposal' || chr(31) || $1))", {key});
        if (Exec(c, kSubmissionKeyTaken, {key}).rows() > 0) return std::nullopt;
        auto id = InsertSubmission(c, q, key);
        tx.Commit();
        return id;
    }

    static std::int64_t InsertSubmission(PGconn* c, const Submission& q, const std::string& key) {
        Result r = Exec(c,
                        (std::string("INSERT INTO submissions(") + kSubmissionColumns +
                         ") VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id")
                            .c_str(),
                        {std::to_string(q.createdMs), q.status, q.category, q.question, q.answerA,
                         q.answerB, q.answerC, q.answerD, q.correctAnswer});
        const auto id = r.Integer(0, 0);
        Exec(c, "INSERT INTO submission_keys(id, question_key) VALUES($1, $2)",
             {std::to_string(id), key});
        return id;
    }

    std::vector<Submission> ListSubmissions() override {
        auto lease = pool_.Borrow();
        Result r = Exec(lease.get(), kSubmissionListQuery);
        std::vector<Submission> out;
        for (int i = 0; i < r.rows(); ++i) {
            out.push_back({r.Integer(i, 0), r.Integer(i, 1), r.Text(i, 2), r.Text(i, 3),
                           r.Text(i, 4), r.Text(i, 5), r.Text(i, 6), r.Text(i, 7), r.Text(i, 8),
                           r.Text(i, 9), r.Text(i, 10)});
        }
        return out;
    }

    bool SetSubmissionStatus(std::int64_t id, const std::string& status) override {
        auto lease = pool_.Borrow();
        Result r =
            Exec(lease.get(), "UPDATE submissions SET status = $1 WHERE id = $2 RETURNING id",
                 {status, std::to_string(id)});
        return r.rows() > 0;
    }

    bool ReviewSubmission(std::int64_t id, const std::string& status,
                          const std::string& reason) override {
        auto lease = pool_.Borrow();
        // One statement, so the status and the note change together.
        Result r = Exec(lease.get(),
                        "WITH changed AS (UPDATE submissions SET status = $1 WHERE id = $2"
                        " RETURNING id) INSERT INTO submission_reviews(id, reason)"
                        " SELECT id, $3 FROM changed ON CONFLICT (id) DO UPDATE SET reason ="
                        " EXCLUDED.reason RETURNING id",
                        {status, std::to_string(id), reason});
        return r.rows() > 0;
    }

    void AddAnalyticsEvents(const std::vector<AnalyticsEvent>& events,
                            std::int64_t receivedMs) override {
        auto lease = pool_.Borrow();
        Transaction tx(lease.get());
        const std::string insert = std::string("INSERT INTO analytics_events(") +
                                   kAnalyticsColumns + ") VALUES($1, $2, $3, $4, $5, $6)";
        for (const AnalyticsEvent& e : events)
            Exec(lease.get(), insert.c_str(),
                 {std::to_string(receivedMs), std::to_string(e.timeMs), e.device, e.name,
                  e.parameter, e.value});
        Exec(lease.get(), "UPDATE analytics_size SET bytes = bytes + $1 WHERE id = 1",
             {std::to_string(AnalyticsBytes(events))});
        tx.Commit();
    }

    bool ChargeAnalyticsQuota(const std::string& device, std::int64_t day, std::int64_t events,
                              std::int64_t bytes, std::int64_t mostEvents,
                              std::int64_t mostBytes) override {
        if ((mostEvents > 0 && events > mostEvents) || (mostBytes > 0 && bytes > mostBytes))
            return false;
        auto lease = pool_.Borrow();
        Result r = Exec(lease.get(), kAnalyticsChargeQuery,
                        {device, std::to_string(day), std::to_string(events), std::to_string(bytes),
                         std::to_string(mostEvents), std::to_string(mostBytes)});
        return r.rows() > 0;
    }

    std::int64_t TrimAnalytics(std::int64_t mostBytes, std::int64_t oldestDay) override {
        auto lease = pool_.Borrow();
        PGconn* c = lease.get();
        if (oldestDay > 0)
            Exec(c, "DELETE FROM analytics_quota WHERE day < $1", {std::to_string(oldestDay)});
        if (mostBytes <= 0) return 0;
        Transaction tx(c);
        // One instance trims at a time: the row lock holds the others until it commits.
        Result size = Exec(c, "SELECT bytes FROM analytics_size WHERE id = 1 FOR UPDATE");
        std::int64_t total = size.rows() > 0 ? size.Integer(0, 0) : 0;
        std::int64_t dropped = 0;
        while (total > mostBytes) {
            Result oldest = Exec(c, kAnalyticsOldestDelete);
            std::int64_t freed = 0;
            for (int i = 0; i < oldest.rows(); ++i)
                freed += static_cast<std::int64_t>(
                    AnalyticsBytes({oldest.Text(i, 0), oldest.Text(i, 1), oldest.Text(i, 2), 0,
                                    oldest.Text(i, 3)}));
            total = oldest.rows() == 0 ? 0 : std::max<std::int64_t>(0, total - freed);
            dropped += oldest.rows();
        }
        Exec(c, "UPDATE analytics_size SET bytes = $1 WHERE id = 1", {std::to_string(total)});
        tx.Commit();
        return dropped;
    }

    std::int64_t AnalyticsTableBytes() override {
        auto lease = pool_.Borrow();
        Result r = Exec(lease.get(), "SELECT bytes FROM analytics_size WHERE id = 1");
        return r.rows() > 0 ? r.Integer(0, 0) : 0;
    }

    std::vector<AnalyticsCount> AnalyticsSummary() override {
        auto lease = pool_.Borrow();
        Result r = Exec(lease.get(), kAnalyticsSummaryQuery);
        std::vector<AnalyticsCount> out;
        for (int i = 0; i < r.rows(); ++i)
            out.push_back({r.Text(i, 0), r.Text(i, 1), r.Integer(i, 2)});
        return out;
    }

    std::vector<SqlRow> Query(const std::string& sql,
                              const std::vector<SqlValue>& params) override {
        auto lease = pool_.Borrow();
        return RunSql(lease.get(), sql, params);
    }

    void Transact(const std::function<void(SqlSession&)>& body) override {
        auto lease = pool_.Borrow();
        Transaction tx(lease.get());
        struct Session final : SqlSession {
            explicit Session(PGconn* c) : conn(c) {}
            std::vector<SqlRow> Run(const std::string& sql,
                                    const std::vector<SqlValue>& params) override {
                return RunSql(conn, sql, params);
            }
            void Lock(const std::string& key) override {
                Exec(conn, "SELECT pg_advisory_xact_lock(hashtext($1))", {key});
            }
            PGconn* conn;
        } session(lease.get());
        body(session);
        tx.Commit();
    }

    std::int64_t gameReads() const { return gameReads_.load(std::memory_order_relaxed); }

    // Unhooking (an empty listener) waits for a call in progress; none starts after.
    void SetChangeListener(ChangeListener listener) override {
        {
            std::unique_lock lock(listenerMutex_);
            listener_ = std::move(listener);
        }
        if (!listenerThread_.joinable()) {
            for (int i = 0; i < kAnnouncedLoaders; ++i)
                announcedLoaders_.emplace_back([this] { LoadAnnounced(); });
            listenerThread_ = std::thread([this] { ListenLoop(); });
        }
    }

  private:
    void WriteGame(PGconn* c, GameRecord& g) {
        Exec(c, "UPDATE games SET version = $1, ended = $2, waiting = $3, value = $4 WHERE id = $5",
             {std::to_string(g.version), BoolText(g.ended), BoolText(g.waiting), StoredGameValue(g),
              g.id});
    }

    // Delivered to every listener when the transaction commits; the payload is only
    // the wake-up, never the data. "from" tells this store its own announcements,
    // whose changes its listener was handed with the record already.
    void Announce(PGconn* c, const GameRecord& g) {
        nlohmann::json payload = {{"id", g.id}, {"version", g.version}, {"from", origin_}};
        Exec(c, "SELECT pg_notify($1, $2)", {kChannel, payload.dump()});
    }

    void NotifyLocal(const GameRecord& g) { CallListener(g.id, g.version, &g); }

    void CallListener(const std::string& id, std::int64_t version, const GameRecord* record) {
        std::shared_lock lock(listenerMutex_);
        if (listener_) listener_(id, version, record);
    }

    void ListenLoop() {
        bool first = true;
        while (!stopping_) {
            PGconn* conn = nullptr;
            try {
                conn = Connect(url_);
                Exec(conn, (std::string("LISTEN ") + kChannel).c_str());
            } catch (const std::exception& e) {
                if (conn) PQfinish(conn);
                spdlog::error("notification connection: {}", e.what());
                WaitForStop(1000);
                continue;
            }
            // After a reconnect notifications may have been missed.
            if (!first) CallListener("", 0, nullptr);
            first = false;
            Drain(conn);
            PQfinish(conn);
        }
    }

    // Reads notifications until the connection breaks or the store stops.
    void Drain(PGconn* conn) {
        while (!stopping_) {
            pollfd fds[2] = {{PQsocket(conn), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
            if (poll(fds, 2, 1000) < 0) continue;
            if (stopping_) return;
            if (PQconsumeInput(conn) == 0) {
                spdlog::warn("notification connection lost: {}", PQerrorMessage(conn));
                return;
            }
            // Everything that arrived in one wake-up is queued at once, so that the
            // loaders find it together and read it in few queries.
            std::vector<Announcement> arrived;
            while (PGnotify* n = PQnotifies(conn)) {
                if (auto a = ParseNotification(n->extra)) arrived.push_back(std::move(*a));
                PQfreemem(n);
            }
            QueueAnnounced(arrived);
        }
    }

    struct Announcement {
        std::string id;
        std::int64_t version = 0;
        bool foreign = false;  // announced by another store
    };

    std::optional<Announcement> ParseNotification(const char* payload) const {
        Announcement a;
        try {
            auto j = nlohmann::json::parse(payload);
            a.id = j.at("id").get<std::string>();
            a.version = j.at("version").get<std::int64_t>();
            auto from = j.find("from");
            a.foreign =
                from == j.end() || !from->is_string() || from->get<std::string>() != origin_;
        } catch (const std::exception& e) {
            spdlog::warn("ignoring a malformed change notification: {}", e.what());
            return std::nullopt;
        }
        if (a.id.empty()) return std::nullopt;  // the empty id means "reload everything"
        return a;
    }

    // The listener loads each announced game itself, on a loader thread, so one slow
    // load does not hold up the changes behind it. A game already waiting for its load
    // is not queued again (its load reads the newest), and one that a loader is
    // handling is queued again once it is done, so that one game's changes reach the
    // listener one after another.
    void QueueAnnounced(std::vector<Announcement>& arrived) {
        if (arrived.empty()) return;
        std::lock_guard lock(announcedMutex_);
        for (auto& a : arrived) {
            auto [it, added] = announcedVersions_.try_emplace(a.id, Waiting{a.version, a.foreign});
            if (!added) {
                it->second.version = std::max(it->second.version, a.version);
                it->second.foreign = it->second.foreign || a.foreign;
                continue;
            }
            if (!handling_.contains(a.id)) announced_.push_back(std::move(a.id));
        }
        announcedCv_.notify_all();
    }

    // A game announced by another store, handed to the listener.
    struct Announced {
        std::string id;
        std::int64_t version = 0;
        bool fetch = false;  // read with the batch, for the listener's load of it
    };

    void LoadAnnounced() {
        std::unique_lock lock(announcedMutex_);
        while (!stopping_) {
            if (announced_.empty()) {
                ++idleLoaders_;
                announcedCv_.wait(lock);
                --idleLoaders_;
                continue;
            }
            // What waits, shared with the loaders that are free to take the rest, so
            // that a burst is read in one query on each.
            const std::size_t share =
                std::min(kMostPerBatch, (announced_.size() + idleLoaders_) /
                                            static_cast<std::size_t>(idleLoaders_ + 1));
            std::vector<Announced> batch;
            batch.reserve(share);
            {
                std::lock_guard interest(interestMutex_);
                for (std::size_t i = 0; i < share; ++i) {
                    Announced a;
                    a.id = std::move(announced_.front());
                    announced_.pop_front();
                    // Out of the waiting set before the load: a change announced during
                    // it is queued again, so the newest is always loaded after it was
                    // announced.
                    auto waiting = announcedVersions_.extract(a.id);
                    a.version = waiting.mapped().version;
                    a.fetch = waiting.mapped().foreign && interest_.contains(a.id);
                    handling_.insert(a.id);
                    batch.push_back(std::move(a));
                }
            }
            lock.unlock();
            DeliverAnnounced(batch);
            lock.lock();
            for (auto& a : batch) {
                handling_.erase(a.id);
                if (announcedVersions_.contains(a.id)) announced_.push_back(std::move(a.id));
            }
            if (!announced_.empty()) announcedCv_.notify_all();
        }
    }

    // Reads the batch's games of interest in one query, then hands each game to the
    // listener in the order announced. A failed read is tried again (a lost connection
    // is reopened by the next borrow); after the last try the listener loads each
    // game itself, as it does for a game left out of the read.
    void DeliverAnnounced(std::vector<Announced>& batch) {
        std::vector<std::string> ids;
        for (const auto& a : batch)
            if (a.fetch) ids.push_back(a.id);
        // Each row is parsed only if the listener loads its game.
        std::optional<Result> read;
        std::unordered_map<std::string, int> rowOf;
        bool readDone = false;
        constexpr int kTries = 3;
        for (int attempt = 1; attempt <= kTries && !ids.empty() && !readDone && !stopping_;
             ++attempt) {
            try {
                read.emplace(LoadGames(ids));
                for (int i = 0; i < read->rows(); ++i) rowOf.emplace(read->Text(i, 0), i);
                readDone = true;
            } catch (const std::exception& e) {
                spdlog::warn("loading {} announced games{}: {}", ids.size(),
                             attempt < kTries ? ", trying again" : ", now one by one", e.what());
                if (attempt < kTries) WaitForStop(20 * attempt);
            }
        }
        for (auto& a : batch) {
            Delivery d;
            d.store = this;
            d.id = a.id;
            d.fetched = a.fetch && readDone;
            bool ended = false;
            if (d.fetched) {
                d.read = &*read;
                if (auto it = rowOf.find(a.id); it != rowOf.end()) {
                    d.row = it->second;
                    ended = read->Boolean(d.row, 5);
                }
            }
            struct Scope {
                explicit Scope(Delivery* d) { delivering_ = d; }
                ~Scope() { delivering_ = nullptr; }
            };
            {
                Scope scope(&d);
                CallListener(a.id, a.version, nullptr);
            }
            if (d.fetched) ReadFor(a.id, d.taken, ended);
        }
    }

    // The rows of `ids`' games, in the columns readGame reads.
    Result LoadGames(const std::vector<std::string>& ids) {
        gameReads_.fetch_add(1, std::memory_order_relaxed);
        auto lease = pool_.Borrow();
        return Exec(
            lease.get(),
            (std::string("SELECT ") + kGameColumns + " FROM games WHERE id = ANY($1::text[])")
                .c_str(),
            {TextArray(ids)});
    }

    // The games this instance reads: loaded here, so read with the batches when
    // another store announces them.
    void NoteInterest(const std::string& id) {
        std::lock_guard lock(interestMutex_);
        if (interest_.size() >= kMostInterest) interest_.clear();  // rebuilt by the loads
        interest_.try_emplace(id, 0);
    }

    // After a batch's read of `id` was handed over: a game read for nothing several
    // times running (this instance no longer follows it), or one that has ended, is
    // left out of the next batches until it is loaded here again. One read for nothing
    // alone happens to a followed game too, when the listener knew that version already.
    void ReadFor(const std::string& id, bool taken, bool ended) {
        std::lock_guard lock(interestMutex_);
        auto it = interest_.find(id);
        if (it == interest_.end()) return;
        if (taken && !ended)
            it->second = 0;
        else if (ended || ++it->second >= kMostUnused)
            interest_.erase(it);
    }

    void WaitForStop(int ms) {
        pollfd fd{wakeFd_, POLLIN, 0};
        poll(&fd, 1, ms);
    }

    // An announced game being handed to the listener on this thread, with what the
    // batch read of it; loadGame of that game from the listener takes the record.
    struct Delivery {
        const PostgresStore* store = nullptr;
        std::string_view id;
        bool fetched = false;  // the batch's read is `read`'s `row` (-1: no such game)
        bool taken = false;
        const Result* read = nullptr;
        int row = -1;
    };
    static thread_local Delivery* delivering_;

    std::string url_;
    const std::string origin_ = RandomOrigin();
    Pool pool_;
    std::shared_mutex listenerMutex_;
    ChangeListener listener_;
    std::atomic<bool> stopping_{false};
    int wakeFd_ = -1;
    // Games announced on the channel, waiting for a loader thread, with their newest
    // announced version and whether another store announced it.
    static constexpr int kAnnouncedLoaders = 4;
    static constexpr std::size_t kMostPerBatch = 128;
    struct Waiting {
        std::int64_t version = 0;
        bool foreign = false;
    };
    std::mutex announcedMutex_;
    std::condition_variable announcedCv_;
    std::deque<std::string> announced_;
    std::unordered_map<std::string, Waiting> announcedVersions_;
    std::unordered_set<std::string> handling_;  // taken by a loader, not yet handed over
    int idleLoaders_ = 0;                       // waiting for announcements
    static constexpr std::size_t kMostInterest = 100000;
    static constexpr int kMostUnused = 3;
    std::mutex interestMutex_;
    // Each game of interest with its reads for nothing since the last one taken.
    std::unordered_map<std::string, int> interest_;
    std::atomic<std::int64_t> gameReads_{0};
    std::vector<std::thread> announcedLoaders_;
    std::thread listenerThread_;
};

thread_local PostgresStore::Delivery* PostgresStore::delivering_ = nullptr;

}  // namespace

std::unique_ptr<Store> OpenPostgresStore(const std::string& url, int poolSize) {
    return std::make_unique<PostgresStore>(url, poolSize);
}

std::int64_t PostgresGameReads(const Store& store) {
    auto* postgres = dynamic_cast<const PostgresStore*>(&store);
    return postgres ? postgres->gameReads() : 0;
}

}  // namespace quizdor::server
