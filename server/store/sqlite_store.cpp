#include "server/store/sqlite_store.h"

#include "server/post_batch.h"
#include "server/store/schema.h"
#include "server/submissions.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <SQLiteCpp/VariadicBind.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace quizdor::server {

namespace {

// A game's questions, shown and hidden, live in a row of their own: they change only
// when a question opens, so an answer rewrites just the small game row (one page)
// instead of the whole game with its overflow pages. A game stored before this table
// keeps them in its game row until it is next written.
constexpr const char* kQuestionsTable =
    "CREATE TABLE IF NOT EXISTS game_questions(id TEXT PRIMARY KEY, value TEXT NOT NULL)";

// A game row as readGame() takes it: the game's columns and its questions' row.
const std::string kGameRowColumns =
    "games.id, games.category, games.language, games.created_ms, games.version, "
    "games.ended, games.waiting, games.value, game_questions.value";
const std::string kGameRows =
    " FROM games LEFT JOIN game_questions ON game_questions.id = games.id";

GameRecord ReadGame(const SQLite::Statement& s) {
    GameRecord g;
    g.id = s.getColumn(0).getString();
    g.category = s.getColumn(1).getString();
    g.language = s.getColumn(2).getString();
    g.createdMs = s.getColumn(3).getInt64();
    g.version = s.getColumn(4).getInt64();
    g.ended = s.getColumn(5).getInt() != 0;
    g.waiting = s.getColumn(6).getInt() != 0;
    RestoreGameValue(g, s.getColumn(7).getString());
    if (!s.getColumn(8).isNull()) RestoreGameQuestions(g, s.getColumn(8).getString());
    return g;
}

const std::string kSelectGame = "SELECT " + kGameRowColumns + kGameRows + " WHERE games.id = ?";
const std::string kInsertGame =
    "INSERT INTO games(id, category, language, created_ms, version, ended, waiting, value)"
    " VALUES(?, ?, ?, ?, ?, ?, ?, ?)";
const std::string kUpdateGame =
    "UPDATE games SET version = ?, ended = ?, waiting = ?, value = ? WHERE id = ?";
const std::string kWriteQuestions =
    "INSERT INTO game_questions(id, value) VALUES(?, ?) "
    "ON CONFLICT(id) DO UPDATE SET value = excluded.value";

// The statements a connection used by one thread at a time runs again and again,
// prepared once; each use ends with a reset.
class StatementCache {
  public:
    class StatementUse {
      public:
        explicit StatementUse(SQLite::Statement& statement) : statement_(statement) {}
        ~StatementUse() { statement_.tryReset(); }
        StatementUse(const StatementUse&) = delete;
        StatementUse& operator=(const StatementUse&) = delete;
        SQLite::Statement& operator*() const { return statement_; }

      private:
        SQLite::Statement& statement_;
    };

    StatementUse Use(SQLite::Database& db, const std::string& sql) {
        auto& slot = statements_[sql];
        if (!slot) slot = std::make_unique<SQLite::Statement>(db, sql);
        return StatementUse(*slot);
    }

  private:
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> statements_;
};

std::optional<GameRecord> SelectGame(SQLite::Statement& s, const std::string& id) {
    s.bind(1, id);
    if (!s.executeStep()) return std::nullopt;
    return ReadGame(s);
}

std::optional<GameRecord> SelectGame(SQLite::Database& db, const std::string& id) {
    SQLite::Statement s(db, kSelectGame);
    return SelectGame(s, id);
}

// Runs a statement that returns no rows; false when a constraint refused it.
bool RunAllowingConstraint(SQLite::Statement& s) {
    try {
        s.exec();
        return true;
    } catch (const SQLite::Exception& e) {
        if (e.getErrorCode() == SQLITE_CONSTRAINT) return false;
        throw;
    }
}

void WriteQuestions(SQLite::Statement& s, const GameRecord& g,
                    const std::optional<std::string>& questions) {
    if (!questions) return;
    SQLite::bind(s, g.id, *questions);
    s.exec();
}

// $N placeholders become SQLite's ?N.
std::string SqliteParameters(const std::string& sql) {
    std::string out = sql;
    for (std::size_t i = 0; i + 1 < out.size(); ++i)
        if (out[i] == '$' && std::isdigit(static_cast<unsigned char>(out[i + 1]))) out[i] = '?';
    return out;
}

std::vector<SqlRow> RunSql(SQLite::Database& db, const std::string& sql,
                           const std::vector<SqlValue>& params) {
    SQLite::Statement s(db, SqliteParameters(sql));
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int at = static_cast<int>(i + 1);
        if (const auto* n = std::get_if<std::int64_t>(&params[i]))
            s.bind(at, static_cast<std::int64_t>(*n));
        else
            s.bind(at, std::get<std::string>(params[i]));
    }
    std::vector<SqlRow> rows;
    while (s.executeStep()) {
        SqlRow row;
        for (int c = 0; c < s.getColumnCount(); ++c)
            row.push_back(s.getColumn(c).isNull() ? std::string() : s.getColumn(c).getString());
        rows.push_back(std::move(row));
    }
    return rows;
}

std::unique_ptr<SQLite::Database> OpenConnection(const std::string& path, bool writer,
                                                 const SqliteOptions& options) {
    std::unique_ptr<SQLite::Database> db;
    try {
        db = std::make_unique<SQLite::Database>(
            path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX, 5000);
    } catch (const SQLite::Exception& e) {
        throw std::runtime_error("cannot open SQLite store " + path + ": " + e.what());
    }
    if (options.onOpen) options.onOpen(db->getHandle(), writer);
    return db;
}

// Read connections handed out one caller at a time; a caller waits only when every
// one of them is busy.
class ReaderPool {
  public:
    ReaderPool(const std::string& path, int size, const SqliteOptions& options) {
        for (int i = 0; i < std::max(1, size); ++i)
            idle_.push_back(OpenConnection(path, false, options));
    }

    class Lease {
      public:
        Lease(ReaderPool& pool, std::unique_ptr<SQLite::Database> db)
            : pool_(pool), db_(std::move(db)) {}
        ~Lease() { pool_.GiveBack(std::move(db_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        SQLite::Database& operator*() const { return *db_; }

      private:
        ReaderPool& pool_;
        std::unique_ptr<SQLite::Database> db_;
    };

    Lease Borrow() {
        std::unique_lock lock(mutex_);
        available_.wait(lock, [&] { return !idle_.empty(); });
        auto db = std::move(idle_.back());
        idle_.pop_back();
        return Lease(*this, std::move(db));
    }

  private:
    void GiveBack(std::unique_ptr<SQLite::Database> db) {
        {
            std::lock_guard lock(mutex_);
            idle_.push_back(std::move(db));
        }
        available_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<SQLite::Database>> idle_;
};

// The games as the writer last committed them, so that a change reads a game
// without parsing its stored text again. Only the writer thread uses it, and only
// the writer changes games (one process owns an SQLite store). A change takes its
// game out (moved, not copied); what a call wrote stays with that call, for the
// change listener, and joins the kept games once the transaction commits. Within a
// transaction a later call reads a copy of what an earlier one wrote; a game whose
// call was undone is read from the database (which holds what is left of the
// transaction).
class CommittedGames {
  public:
    std::optional<GameRecord> Take(const std::string& id) {
        if (auto it = pending_.find(id); it != pending_.end()) return *it->second;
        if (touched_.contains(id)) return std::nullopt;
        auto it = kept_.find(id);
        if (it == kept_.end()) return std::nullopt;
        std::optional<GameRecord> game(std::move(it->second));
        kept_.erase(it);
        return game;
    }
    // `game`, as a call wrote it and holds it until the commit.
    void Wrote(GameRecord& game) {
        touched_.insert(game.id);
        pending_[game.id] = &game;
    }
    void Undone(const std::string& id) { pending_.erase(id); }
    // The transaction committed: what its calls wrote is moved in (their records are
    // left empty).
    void Committed() {
        if (kept_.size() + pending_.size() > kMostKept) kept_.clear();
        for (auto& [id, game] : pending_) kept_[id] = std::move(*game);
        ClearTransaction();
    }
    // Everything the transaction wrote is gone; what was committed before still holds.
    void RolledBack() { ClearTransaction(); }

  private:
    static constexpr std::size_t kMostKept = 4096;
    void ClearTransaction() {
        touched_.clear();
        pending_.clear();
    }
    std::unordered_map<std::string, GameRecord> kept_;
    std::unordered_set<std::string> touched_;
    // The newest record of each game the transaction wrote, held by its call's job.
    std::unordered_map<std::string, GameRecord*> pending_;
};

// Writes go through one writer thread that commits in groups: every call waiting
// when a transaction starts joins it, each inside its own savepoint so that a
// refused call rolls back alone, and the group pays one fsync. A call returns only
// after the commit that holds it. Reads use a pool of other connections and see
// every committed write (WAL).
//
// Checkpoints stay with SQLite's automatic checkpoint on the writer's commits. A
// thread of their own (PASSIVE every 500 ms, autocheckpoint off) was measured with
// the load test at 1,000 listeners and 4,000 answers, three runs each: 2,408 against
// 2,562 calls/s and p99 21.2 against 20.6 ms, no better, so it was not worth a thread
// and a connection.
class SqliteStore final : public Store {
  public:
    SqliteStore(const std::string& path, const SqliteOptions& options)
        : path_(path), commitWindow_(std::max(options.commitWindow, std::chrono::microseconds(0))) {
        writer_ = OpenConnection(path, true, options);
        writer_->exec("PRAGMA journal_mode=WAL");
        writer_->exec(options.syncEveryCommit ? "PRAGMA synchronous=FULL"
                                              : "PRAGMA synchronous=NORMAL");
        writer_->exec(StoreSchema(kSqliteDialect));
        writer_->exec(kQuestionsTable);
        AddMissingSubmissionKeys(*writer_);
        readers_ = std::make_unique<ReaderPool>(path, options.readers, options);
        writerThread_ = std::thread([this] { WriteLoop(); });
    }

    ~SqliteStore() override {
        {
            std::lock_guard lock(queueMutex_);
            stopping_ = true;
        }
        queued_.notify_one();
        writerThread_.join();
    }

    std::string describe() const override { return "sqlite:" + path_; }

    // Once, for a store written before submissions had keys.
    static void AddMissingSubmissionKeys(SQLite::Database& db) {
        SQLite::Transaction tx(db);
        SQLite::Statement missing(db, kSubmissionsWithoutKey);
        SQLite::Statement add(db, "INSERT INTO submission_keys(id, question_key) VALUES(?, ?)");
        while (missing.executeStep()) {
            SQLite::bind(add, missing.getColumn(0).getInt64(),
                         DuplicateKey(missing.getColumn(1).getString()));
            add.exec();
            add.reset();
        }
        tx.commit();
    }

    bool AddDevice(const std::string& deviceId, const std::string& tokenHash,
                   std::int64_t nowMs) override {
        bool added = false;
        Write([&](SQLite::Database& db, Job&) {
            SQLite::Statement s(
                db, "INSERT INTO devices(device_id, token_hash, created_ms) VALUES(?, ?, ?)");
            SQLite::bind(s, deviceId, tokenHash, nowMs);
            added = RunAllowingConstraint(s);
        });
        return added;
    }

    bool RemoveDevice(const std::string& deviceId) override {
        bool removed = false;
        Write([&](SQLite::Database& db, Job&) {
            SQLite::Statement s(db, "DELETE FROM devices WHERE device_id = ?");
            s.bind(1, deviceId);
            removed = s.exec() > 0;
        });
        return removed;
    }

    std::optional<std::string> DeviceForTokenHash(const std::string& tokenHash) override {
        auto db = readers_->Borrow();
        SQLite::Statement s(*db, "SELECT device_id FROM devices WHERE token_hash = ?");
        s.bind(1, tokenHash);
        if (!s.executeStep()) return std::nullopt;
        return s.getColumn(0).getString();
    }

    std::optional<GameRecord> LoadGame(const std::string& id) override {
        auto db = readers_->Borrow();
        return SelectGame(*db, id);
    }

    std::vector<GameRecord> GamesCreatedSince(std::int64_t sinceMs, std::size_t limit) override {
        auto db = readers_->Borrow();
        SQLite::Statement s(*db, "SELECT " + kGameRowColumns + kGameRows +
                                     " WHERE games.created_ms >= ? ORDER BY games.created_ms "
                                     "DESC, games.id LIMIT ?");
        SQLite::bind(s, sinceMs, static_cast<std::int64_t>(limit));
        std::vector<GameRecord> games;
        while (s.executeStep()) games.push_back(ReadGame(s));
        return games;
    }

    std::vector<GameRecord> GamesInPlay() override {
        auto db = readers_->Borrow();
        SQLite::Statement s(*db, "SELECT " + kGameRowColumns + kGameRows +
                                     " WHERE games.ended = 0 AND games.waiting = 0");
        std::vector<GameRecord> games;
        while (s.executeStep()) games.push_back(ReadGame(s));
        return games;
    }

    std::vector<GameRecord> LobbyGames(std::int64_t sinceMs, std::size_t limit,
                                       const std::string& playerId) override {
        auto db = readers_->Borrow();
        // The substring test spares parsing the games the player is not in.
        SQLite::Statement s(
            *db,
            "SELECT id, category, language, created_ms, version, ended, waiting, "
            "json_object('name', json_extract(value, '$.name'), "
            "'maxPlayers', json_extract(value, '$.maxPlayers'), "
            "'emote', json_extract(value, '$.emote'), "
            "'emoteDate', json_extract(value, '$.emoteDate'), "
            "'players', json(json_extract(value, '$.players')), "
            "'current', json_extract(value, '$.current'), "
            "'questionCount', json_extract(value, '$.questionCount')), NULL "
            "FROM games WHERE id IN ("
            "SELECT id FROM (SELECT id FROM games WHERE created_ms >= ?1 AND ended = 0 "
            "ORDER BY created_ms DESC, id LIMIT ?2) "
            "UNION SELECT id FROM (SELECT id FROM games WHERE created_ms >= ?1 AND "
            "instr(value, ?3) > 0 AND json_type(value, ?4) IS NOT NULL "
            "ORDER BY created_ms DESC, id LIMIT ?2)) "
            "ORDER BY created_ms DESC, id");
        SQLite::bind(s, sinceMs, static_cast<std::int64_t>(limit), '"' + playerId + '"',
                     "$.players.\"" + playerId + '"');
        std::vector<GameRecord> games;
        while (s.executeStep()) games.push_back(ReadGame(s));
        return games;
    }

    GameRecord Seat(const std::string& category, const std::string& language, std::int64_t sinceMs,
                    const DecideSeat& decide) override {
        GameRecord stored;
        Write([&](SQLite::Database& db, Job& job) {
            std::optional<GameRecord> waiting;
            {
                SQLite::Statement s(db, "SELECT " + kGameRowColumns + kGameRows +
                                            " WHERE games.category = ? AND games.language = ? AND "
                                            "games.waiting = 1 AND games.created_ms >= ?"
                                            " ORDER BY games.created_ms, games.id LIMIT 1");
                SQLite::bind(s, category, language, sinceMs);
                if (s.executeStep()) waiting = ReadGame(s);
            }
            SeatDecision decision = decide(std::move(waiting));
            stored = std::move(decision.record);
            if (decision.isNew) {
                stored.version = 1;
                InsertGame(db, stored);
                Keep(job, GameRecord(stored));
            } else if (decision.changed) {
                stored.version += 1;
                WriteGame(db, stored);
                Keep(job, GameRecord(stored));
            }
        });
        return stored;
    }

    std::optional<GameRecord> UpdateGame(const std::string& id, const GameUpdate& update) override {
        std::optional<GameRecord> game;
        Write([&](SQLite::Database& db, Job& job) {
            if (!UpdateIn(db, job, id, update)) return;
            // The caller gets a copy; the written record goes to the kept games.
            game = job.written ? *job.written : std::move(job.unchanged);
        });
        return game;
    }

    bool commitsWithoutWaiting() const override { return true; }

    void UpdateGameWithoutWaiting(const std::string& id, GameUpdate update,
                                  UpdateDone done) override {
        auto queued = std::make_unique<Job>();
        auto found = std::make_shared<bool>(false);
        queued->body = [this, id, update = std::move(update), found](SQLite::Database& db,
                                                                     Job& job) {
            *found = UpdateIn(db, job, id, update);
        };
        queued->finish = [found, done = std::move(done)](Job& job) {
            done(!job.error && *found, job.error);
        };
        Queue(queued.release());
    }

    std::int64_t AddSubmission(const Submission& q) override {
        std::int64_t id = 0;
        Write([&](SQLite::Database& db, Job&) {
            id = InsertSubmission(db, q, DuplicateKey(q.question));
        });
        return id;
    }

    std::optional<std::int64_t> AddSubmissionUnlessDuplicate(const Submission& q) override {
        const std::string key = DuplicateKey(q.question);
        std::optional<std::int64_t> id;
        // On the one writer, so the test and the insert cannot interleave with another.
        Write([&](SQLite::Database& db, Job&) {
            SQLite::Statement taken(db, kSubmissionKeyTaken);
            taken.bind(1, key);
            if (taken.executeStep()) return;
            id = InsertSubmission(db, q, key);
        });
        return id;
    }

    static std::int64_t InsertSubmission(SQLite::Database& db, const Submission& q,
                                         const std::string& key) {
        SQLite::Statement s(db, std::string("INSERT INTO submissions(") + kSubmissionColumns +
                                    ") VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
        SQLite::bind(s, q.createdMs, q.status, q.category, q.question, q.answerA, q.answerB,
                     q.answerC, q.answerD, q.correctAnswer);
        if (!RunAllowingConstraint(s))
            throw std::runtime_error("submission was refused by the store");
        const std::int64_t id = db.getLastInsertRowid();
        SQLite::Statement k(db, "INSERT INTO submission_keys(id, question_key) VALUES(?, ?)");
        SQLite::bind(k, id, key);
        k.exec();
        return id;
    }

    std::vector<Submission> ListSubmissions() override {
        auto db = readers_->Borrow();
        SQLite::Statement s(*db, kSubmissionListQuery);
        std::vector<Submission> out;
        while (s.executeStep()) {
            auto text = [&s](int column) { return s.getColumn(column).getString(); };
            out.push_back({s.getColumn(0).getInt64(), s.getColumn(1).getInt64(), text(2), text(3),
                           text(4), text(5), text(6), text(7), text(8), text(9), text(10)});
        }
        return out;
    }

    bool SetSubmissionStatus(std::int64_t id, const std::string& status) override {
        bool found = false;
        Write([&](SQLite::Database& db, Job&) {
            SQLite::Statement s(db, "UPDATE submissions SET status = ? WHERE id = ?");
            SQLite::bind(s, status, id);
            found = s.exec() > 0;
        });
        return found;
    }

    bool ReviewSubmission(std::int64_t id, const std::string& status,
                          const std::string& reason) override {
        bool found = false;
        Write([&](SQLite::Database& db, Job&) {
            SQLite::Statement s(db, "UPDATE submissions SET status = ? WHERE id = ?");
            SQLite::bind(s, status, id);
            found = s.exec() > 0;
            if (!found) return;
            SQLite::Statement r(
                db, "INSERT OR REPLACE INTO submission_reviews(id, reason) VALUES(?, ?)");
            SQLite::bind(r, id, reason);
            r.exec();
        });
        return found;
    }

    void AddAnalyticsEvents(const std::vector<AnalyticsEvent>& events,
                            std::int64_t receivedMs) override {
        Write([&](SQLite::Database& db, Job&) {
            SQLite::Statement s(db, std::string("INSERT INTO analytics_events(") +
                                        kAnalyticsColumns + ") VALUES(?, ?, ?, ?, ?, ?)");
            for (const AnalyticsEvent& e : events) {
                SQLite::bind(s, receivedMs, e.timeMs, e.device, e.name, e.parameter, e.value);
                s.exec();
                s.reset();
            }
            SQLite::Statement size(db, "UPDATE analytics_size SET bytes = bytes + ? WHERE id = 1");
            size.bind(1, static_cast<std::int64_t>(AnalyticsBytes(events)));
            size.exec();
        });
    }

    bool ChargeAnalyticsQuota(const std::string& device, std::int64_t day, std::int64_t events,
                              std::int64_t bytes, std::int64_t mostEvents,
                              std::int64_t mostBytes) override {
        if ((mostEvents > 0 && events > mostEvents) || (mostBytes > 0 && bytes > mostBytes))
            return false;
        bool charged = false;
        Write([&](SQLite::Database& db, Job&) {
            SQLite::Statement s(db, kAnalyticsChargeQuery);
            SQLite::bind(s, device, day, events, bytes, mostEvents, mostBytes);
            charged = s.executeStep();
        });
        return charged;
    }

    std::int64_t TrimAnalytics(std::int64_t mostBytes, std::int64_t oldestDay) override {
        std::int64_t dropped = 0;
        Write([&](SQLite::Database& db, Job&) {
            if (oldestDay > 0) {
                SQLite::Statement quota(db, "DELETE FROM analytics_quota WHERE day < ?");
                quota.bind(1, oldestDay);
                quota.exec();
            }
            if (mostBytes <= 0) return;
            std::int64_t total =
                db.execAndGet("SELECT bytes FROM analytics_size WHERE id = 1").getInt64();
            while (total > mostBytes) {
                SQLite::Statement oldest(db, kAnalyticsOldestDelete);
                std::int64_t freed = 0;
                int rows = 0;
                while (oldest.executeStep()) {
                    ++rows;
                    freed += static_cast<std::int64_t>(AnalyticsBytes(
                        {oldest.getColumn(0).getString(), oldest.getColumn(1).getString(),
                         oldest.getColumn(2).getString(), 0, oldest.getColumn(3).getString()}));
                }
                // An empty table holds nothing more to count.
                total = rows == 0 ? 0 : std::max<std::int64_t>(0, total - freed);
                dropped += rows;
            }
            SQLite::Statement size(db, "UPDATE analytics_size SET bytes = ? WHERE id = 1");
            size.bind(1, total);
            size.exec();
        });
        return dropped;
    }

    std::int64_t AnalyticsTableBytes() override {
        auto db = readers_->Borrow();
        return (*db).execAndGet("SELECT bytes FROM analytics_size WHERE id = 1").getInt64();
    }

    std::vector<AnalyticsCount> AnalyticsSummary() override {
        auto db = readers_->Borrow();
        SQLite::Statement s(*db, kAnalyticsSummaryQuery);
        std::vector<AnalyticsCount> out;
        while (s.executeStep())
            out.push_back({s.getColumn(0).getString(), s.getColumn(1).getString(),
                           s.getColumn(2).getInt64()});
        return out;
    }

    std::vector<SqlRow> Query(const std::string& sql,
                              const std::vector<SqlValue>& params) override {
        auto db = readers_->Borrow();
        return RunSql(*db, sql, params);
    }

    void Transact(const std::function<void(SqlSession&)>& body) override {
        Write([&](SQLite::Database& db, Job&) {
            struct Session final : SqlSession {
                explicit Session(SQLite::Database& d) : db(d) {}
                std::vector<SqlRow> Run(const std::string& sql,
                                        const std::vector<SqlValue>& params) override {
                    return RunSql(db, sql, params);
                }
                // One writer thread: every transaction already runs alone.
                void Lock(const std::string&) override {}
                SQLite::Database& db;
            } session(db);
            body(session);
        });
    }

    void SetChangeListener(ChangeListener listener) override {
        std::unique_lock lock(listenerMutex_);
        listener_ = std::move(listener);
    }

  private:
    struct Job {
        std::function<void(SQLite::Database&, Job&)> body;
        // Set for a job nobody waits for: run on the writer after the commit, and the
        // job (queued by new) deleted then.
        std::function<void(Job&)> finish;
        // The game this call wrote, announced after the commit and then moved to the
        // kept games; a game it read and left unchanged.
        std::optional<GameRecord> written;
        std::optional<GameRecord> unchanged;
        std::exception_ptr error;
        // Set, and the job's caller alone woken, once the commit that holds it is over.
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    };

    // False when there is no such game.
    bool UpdateIn(SQLite::Database& db, Job& job, const std::string& id, const GameUpdate& update) {
        auto game = games_.Take(id);
        if (!game) game = SelectGame(*writerStatements_.Use(db, kSelectGame), id);
        if (!game) return false;
        game->changesNamed = false;
        game->changedMembers.clear();
        if (!update(*game)) {
            job.unchanged = std::move(game);
            return true;
        }
        game->version += 1;
        WriteGame(db, *game);
        Keep(job, std::move(*game));
        return true;
    }

    void InsertGame(SQLite::Database& db, GameRecord& g) {
        auto parts = SplitStoredGame(g, true);
        {
            auto s = writerStatements_.Use(db, kInsertGame);
            SQLite::bind(*s, g.id, g.category, g.language, g.createdMs, g.version, g.ended ? 1 : 0,
                         g.waiting ? 1 : 0, parts.rest);
            if (!RunAllowingConstraint(*s)) throw std::runtime_error("game id collision");
        }
        WriteQuestions(*writerStatements_.Use(db, kWriteQuestions), g, parts.questions);
    }

    // The game row, and the questions' row when they may have changed. A game read
    // from the database (a game stored whole before the questions had a row of their
    // own among them) has no members kept from a write, so its questions go too.
    void WriteGame(SQLite::Database& db, GameRecord& g) {
        auto parts = SplitStoredGame(g, false);
        {
            auto s = writerStatements_.Use(db, kUpdateGame);
            SQLite::bind(*s, g.version, g.ended ? 1 : 0, g.waiting ? 1 : 0, parts.rest, g.id);
            (*s).exec();
        }
        WriteQuestions(*writerStatements_.Use(db, kWriteQuestions), g, parts.questions);
    }

    // Hands what the call wrote to its job, to be announced and kept after the commit.
    void Keep(Job& job, GameRecord&& game) {
        job.written = std::move(game);
        games_.Wrote(*job.written);
    }

    void Queue(Job* job) {
        bool wake = false;
        {
            std::lock_guard lock(queueMutex_);
            // The writer sleeps only on an empty queue, or in a commit window that a
            // full group ends early: any other call joins without waking it.
            if (queue_.empty()) {
                firstQueued_ = std::chrono::steady_clock::now();
                wake = true;
            }
            queue_.push_back(job);
            wake = wake || queue_.size() == kMostGrouped;
        }
        if (wake) queued_.notify_one();
    }

    // Queues `body` for the next group commit and waits for that commit.
    void Write(std::function<void(SQLite::Database&, Job&)> body) {
        Job job;
        job.body = std::move(body);
        Queue(&job);
        std::unique_lock lock(job.mutex);
        job.finished.wait(lock, [&] { return job.done; });
        if (job.error) std::rethrow_exception(job.error);
    }

    void WriteLoop() {
        for (;;) {
            std::vector<Job*> group;
            {
                std::unique_lock lock(queueMutex_);
                queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;  // stopping, nothing left
                // Calls that come within the window of the first share its commit. A
                // group already waited for, behind the last commit, goes at once.
                if (commitWindow_.count() > 0) {
                    queued_.wait_until(lock, firstQueued_ + commitWindow_,
                                       [&] { return stopping_ || queue_.size() >= kMostGrouped; });
                }
                group.swap(queue_);
            }
            // What the commit hands to other threads' loops (fan-outs, completions)
            // goes in one post each.
            PostBatch batch;
            CommitGroup(group);
            for (auto* job : group) {
                if (job->finish) {
                    std::unique_ptr<Job> owned(job);
                    try {
                        job->finish(*job);
                    } catch (const std::exception& e) {
                        spdlog::error("a store call's completion failed: {}", e.what());
                    }
                    continue;
                }
                // Notified under the job's lock: its caller, which owns the job, cannot
                // return and destroy it before the lock is let go.
                std::lock_guard lock(job->mutex);
                job->done = true;
                job->finished.notify_one();
            }
        }
    }

    // Every failure ends in an error for the calls it touched, never in an exception
    // out of the writer thread: the writer serves the next group whatever happened.
    void CommitGroup(const std::vector<Job*>& group) {
        auto failAll = [&](std::exception_ptr error) {
            writer_->tryExec("ROLLBACK");  // harmless when SQLite already rolled back
            games_.RolledBack();
            for (auto* job : group) {
                if (!job->error) job->error = error;
                job->written.reset();
            }
        };
        try {
            writer_->exec("BEGIN IMMEDIATE");
        } catch (...) {
            failAll(std::current_exception());
            return;
        }
        for (auto* job : group) {
            bool opened = false;
            try {
                writer_->exec("SAVEPOINT call");
                opened = true;
                job->body(*writer_, *job);
                writer_->exec("RELEASE call");
            } catch (...) {
                job->error = std::current_exception();
                if (job->written) games_.Undone(job->written->id);
                job->written.reset();
                if (!(opened ? UndoCall() : inTransaction())) {
                    // SQLite gave up the whole transaction (disk full, I/O error) or the
                    // savepoint could not be undone: what the earlier calls wrote is not
                    // known to be there, so none of them may report success.
                    failAll(std::make_exception_ptr(
                        std::runtime_error("the store transaction failed and was rolled back")));
                    return;
                }
            }
        }
        try {
            writer_->exec("COMMIT");
        } catch (...) {
            failAll(std::current_exception());
            return;
        }
        {
            std::shared_lock lock(listenerMutex_);
            if (listener_) {
                // One change a game and commit: of the versions the group wrote to one
                // game only the newest is announced (its streams get one event, a patch
                // from the version they hold).
                std::vector<const GameRecord*> newest;
                std::unordered_set<std::string_view> seen;
                for (auto it = group.rbegin(); it != group.rend(); ++it) {
                    const auto& written = (*it)->written;
                    if (written && seen.insert(written->id).second) newest.push_back(&*written);
                }
                for (auto it = newest.rbegin(); it != newest.rend(); ++it)
                    listener_((*it)->id, (*it)->version, *it);
            }
        }
        games_.Committed();
    }

    // Rolls back the current call's savepoint; false when the transaction is gone
    // or cannot be brought back to the state before the call.
    bool UndoCall() {
        if (!inTransaction()) return false;
        if (writer_->tryExec("ROLLBACK TO call") != SQLITE_OK) return false;
        return writer_->tryExec("RELEASE call") == SQLITE_OK;
    }

    bool inTransaction() const { return sqlite3_get_autocommit(writer_->getHandle()) == 0; }

    // A group this large commits without waiting for the rest of its window.
    static constexpr std::size_t kMostGrouped = 1024;

    std::string path_;
    const std::chrono::microseconds commitWindow_;
    std::unique_ptr<SQLite::Database> writer_;
    StatementCache writerStatements_;  // the writer thread's; before writer_ goes
    CommittedGames games_;             // the writer thread's
    std::unique_ptr<ReaderPool> readers_;
    std::mutex queueMutex_;
    std::condition_variable queued_;
    std::vector<Job*> queue_;
    std::chrono::steady_clock::time_point firstQueued_;  // when queue_ last became non-empty
    bool stopping_ = false;
    std::thread writerThread_;
    // Held shared while the listener runs, so that unhooking it waits for a call in
    // progress and no call starts after.
    std::shared_mutex listenerMutex_;
    ChangeListener listener_;
};

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& path, SqliteOptions options) {
    return std::make_unique<SqliteStore>(path, options);
}

}  // namespace quizdor::server
