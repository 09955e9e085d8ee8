#pragma once
// The durable state of the back end: devices, games and question submissions.
// Every call commits before it returns, so a caller may answer its client at once.
#include "server/analytics.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quizdor::server {

// The top-level members of an object, each with its serialised value, in key order.
using SerialisedMembers = std::vector<std::pair<std::string, std::string>>;
SerialisedMembers SerialiseMembers(const nlohmann::json& object);
// Appends the member `key` (unescaped) with its serialised value to the text of a JSON
// object being written, whose opening brace is already there.
void AppendMember(std::string& objectText, const std::string& key, std::string_view value);

struct GameRecord {
    std::string id;
    std::string category;
    std::string language;
    std::int64_t createdMs = 0;
    std::int64_t version = 0;  // rises by one with every stored change
    bool ended = false;
    bool waiting = false;  // open to matchmaking: neither full nor ended
    nlohmann::json value;  // the game node exactly as clients read it
    // Stored with the game but never part of its node: the right letters and the
    // letters of the open question (null when there is nothing to hide).
    nlohmann::json hidden;
    // `value`'s members as the store last wrote them, set on a change it reports so that
    // the change events reuse them instead of serialising the value again; null when
    // not known (a loaded game), and stale once `value` is changed afterwards.
    std::shared_ptr<const SerialisedMembers> members;
    // Set by an update that names in `changedMembers` every top-level member of `value`
    // it changed (added, altered or erased): the store then serialises only those and
    // takes the others' text from `members`. Left false, every member is serialised
    // again. The store clears both before each update and after each write.
    bool changesNamed = false;
    std::vector<std::string> changedMembers;
};

struct Submission {
    std::int64_t id = 0;
    std::int64_t createdMs = 0;
    std::string status;  // "pending", "approved" or "rejected"
    std::string category;
    std::string question;
    std::string answerA, answerB, answerC, answerD;
    std::string correctAnswer;
    std::string reason;  // the moderator's note from the last review with one, else empty
};

// What the matchmaking callback decided.
struct SeatDecision {
    GameRecord record;
    bool isNew = false;    // insert `record` (the waiting game, if any, is left alone)
    bool changed = false;  // for an existing game: store it under the next version
};

// A stored change of one game. `record` is the stored state when the change was
// made through this process; for a change reported by another instance it is empty
// and the listener loads the game itself. An empty `gameId` means "changes may have
// been missed" (a lost notification connection): every watched game must be reloaded.
using ChangeListener =
    std::function<void(const std::string& gameId, std::int64_t version, const GameRecord* record)>;

// Plain SQL for the tables both stores create alike (reports, moderation), written once
// with $1, $2, ... placeholders. Values come back as text, NULL as "".
using SqlValue = std::variant<std::int64_t, std::string>;
using SqlRow = std::vector<std::string>;
class SqlSession {
  public:
    virtual ~SqlSession() = default;
    virtual std::vector<SqlRow> Run(const std::string& sql,
                                    const std::vector<SqlValue>& params = {}) = 0;
    // Holds `key` until the transaction ends, so that calls locking the same key, also
    // on other instances sharing the store, run one after another.
    virtual void Lock(const std::string& key) = 0;
};

class Store {
  public:
    virtual ~Store() = default;

    // For the start-up line and logs; never holds a password.
    virtual std::string describe() const = 0;

    // False when the device id is already registered.
    virtual bool AddDevice(const std::string& deviceId, const std::string& tokenHash,
                           std::int64_t nowMs) = 0;
    virtual std::optional<std::string> DeviceForTokenHash(const std::string& tokenHash) = 0;
    // Forgets a registered device (its token stops working); false when it was not there.
    virtual bool RemoveDevice(const std::string& deviceId) = 0;

    virtual std::optional<GameRecord> LoadGame(const std::string& id) = 0;
    // Newest first.
    virtual std::vector<GameRecord> GamesCreatedSince(std::int64_t sinceMs, std::size_t limit) = 0;
    // Every game that has started and not ended, whatever its age: the matches a
    // starting server drives on.
    virtual std::vector<GameRecord> GamesInPlay() = 0;
    // What the lobby lists, newest first: the newest `limit` games created at or
    // after `sinceMs` that have not ended, and as many of `playerId`'s own. Each
    // value holds only name, maxPlayers, emote, emoteDate and players, so that the
    // questions are neither parsed nor copied.
    virtual std::vector<GameRecord> LobbyGames(std::int64_t sinceMs, std::size_t limit,
                                               const std::string& playerId) = 0;

    // In one transaction: finds the oldest waiting game of the category and language
    // created at or after `sinceMs`, hands it to `decide`, and stores what it returns.
    // Concurrent calls for the same category and language are serialised, also across
    // instances sharing the store. An exception from `decide` rolls everything back.
    using DecideSeat = std::function<SeatDecision(std::optional<GameRecord> waiting)>;
    virtual GameRecord Seat(const std::string& category, const std::string& language,
                            std::int64_t sinceMs, const DecideSeat& decide) = 0;

    // Locks the game and hands it to `update`; when that returns true the game is
    // stored under the next version. Empty when there is no such game. An exception
    // from `update` rolls back and passes on.
    using GameUpdate = std::function<bool(GameRecord&)>;
    virtual std::optional<GameRecord> UpdateGame(const std::string& id,
                                                 const GameUpdate& update) = 0;

    // True for a store that commits on a thread of its own, which can then take
    // updateGameWithoutWaiting: no caller's thread has to wait for the commit.
    virtual bool commitsWithoutWaiting() const { return false; }
    // updateGame without waiting for it: `update` and then `done` run on the store's
    // commit thread, `done` after the commit (or the refusal) with whether the game was
    // there, or the exception updateGame would throw. The game itself is not handed
    // back, so the store need not copy it. Only where commitsWithoutWaiting().
    using UpdateDone = std::function<void(bool found, std::exception_ptr error)>;
    virtual void UpdateGameWithoutWaiting(const std::string& id, GameUpdate update,
                                          UpdateDone done);

    // Stores a submission with its duplicateKey() (server/submissions.h), indexed.
    virtual std::int64_t AddSubmission(const Submission& submission) = 0;
    // The same, unless a submission that was not rejected has the same key: then
    // nothing is stored and the answer is nullopt. The test reads the index only, and
    // is atomic with the insert, also across instances sharing the store.
    virtual std::optional<std::int64_t> AddSubmissionUnlessDuplicate(
        const Submission& submission) = 0;
    virtual std::vector<Submission> ListSubmissions() = 0;
    virtual bool SetSubmissionStatus(std::int64_t id, const std::string& status) = 0;
    // Sets the status and the moderator's note together; false when there is no such id.
    virtual bool ReviewSubmission(std::int64_t id, const std::string& status,
                                  const std::string& reason) = 0;

    // One batch of analytics events, stored whole in one transaction, which also adds
    // their analyticsBytes() to the table's stored total.
    virtual void AddAnalyticsEvents(const std::vector<AnalyticsEvent>& events,
                                    std::int64_t receivedMs) = 0;
    // Adds `events` and `bytes` to what `device` sent on `day`, unless that would take
    // it past `mostEvents` or `mostBytes` (0: no bound): then nothing changes and the
    // answer is false. Atomic, also across instances sharing the store.
    virtual bool ChargeAnalyticsQuota(const std::string& device, std::int64_t day,
                                      std::int64_t events, std::int64_t bytes,
                                      std::int64_t mostEvents, std::int64_t mostBytes) = 0;
    // Drops the oldest analytics rows until the table's total is at most `mostBytes`
    // (0: no bound), and the quota counts of days before `oldestDay` (0: none). Returns
    // the rows dropped.
    virtual std::int64_t TrimAnalytics(std::int64_t mostBytes, std::int64_t oldestDay) = 0;
    // The analyticsBytes() total of the stored rows.
    virtual std::int64_t AnalyticsTableBytes() = 0;
    virtual std::vector<AnalyticsCount> AnalyticsSummary() = 0;

    // A read outside any transaction.
    virtual std::vector<SqlRow> Query(const std::string& sql,
                                      const std::vector<SqlValue>& params = {}) = 0;
    // `body` in one transaction, committed before this returns; an exception from it
    // rolls everything back and passes on.
    virtual void Transact(const std::function<void(SqlSession&)>& body) = 0;

    // Called after each commit of a game change; set once, before serving.
    virtual void SetChangeListener(ChangeListener listener) = 0;
};

// How the store commits, where the store type has a say.
struct StoreOptions {
    // SQLite: a commit waits this long after the first call it holds for more calls to
    // join it, so that calls arriving close together share one transaction and one
    // fsync. 0 commits what is queued at once.
    std::chrono::microseconds commitWindow{3000};
    // SQLite: false keeps a commit durable against a crash of the process but not of the
    // machine (no fsync per commit; the WAL is synced at checkpoints).
    bool syncEveryCommit = true;
};

// "sqlite:PATH", "postgresql://..." or "postgres://...". Throws std::runtime_error
// with a readable message for anything else or when the store cannot be opened.
std::unique_ptr<Store> OpenStore(const std::string& address, const StoreOptions& options = {});

// $XDG_DATA_HOME/quizdor/server.db, else ~/.local/share/quizdor/server.db; the folder
// is created.
std::string DefaultSqlitePath();

}  // namespace quizdor::server
