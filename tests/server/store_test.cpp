// The stores in process: the SQLite writer under injected faults, reads beside a
// busy writer and a busy reader, and unhooking the change listener.
#include "server/store/store.h"

#include "server/game_rules.h"
#include "server/match_clock.h"
#include "server/store/postgres_store.h"
#include "server/store/schema.h"
#include "server/store/sqlite_store.h"
#include "tests/server/server_fixture.h"
#include "tests/server/test_support.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quizdor::test {
namespace {

using server::GameRecord;
using server::SeatDecision;
using server::Store;
using server::Submission;

Submission MakeSubmission(std::size_t questionBytes) {
    Submission s;
    s.createdMs = 1;
    s.status = "pending";
    s.category = "Geografie";
    s.question = std::string(questionBytes, 'q');
    s.answerA = s.answerB = s.answerC = s.answerD = "r";
    s.correctAnswer = "A";
    return s;
}

GameRecord StoreGame(Store& store, const std::string& id) {
    return store.Seat("Geografie", "ro", 0, [&](std::optional<GameRecord>) {
        SeatDecision d;
        d.isNew = true;
        d.record.id = id;
        d.record.category = "Geografie";
        d.record.language = "ro";
        d.record.createdMs = 1;
        d.record.value = nlohmann::json{{"id", id}};
        return d;
    });
}

// Holds the writer inside one call until released, so that calls queued meanwhile
// are committed together as the next group.
class WriterGate {
  public:
    WriterGate(Store& store, const std::string& gameId) {
        held_ = std::async(std::launch::async, [&store, gameId, this] {
            store.UpdateGame(gameId, [this](GameRecord&) {
                inside_.set_value();
                open_.get_future().wait();
                return false;
            });
        });
        inside_.get_future().wait();
    }
    void Open() {
        open_.set_value();
        held_.get();
    }

  private:
    std::promise<void> inside_;
    std::promise<void> open_;
    std::future<void> held_;
};

// What a test can make SQLite refuse: the next SAVEPOINT operation of the named
// kind ("BEGIN", "ROLLBACK") on the writer.
struct Injector {
    std::atomic<bool> armed{false};
    const char* operation = nullptr;
    int maxPageCount = 0;

    static int Authorize(void* self, int action, const char* what, const char*, const char*,
                         const char*) {
        auto* injector = static_cast<Injector*>(self);
        if (action == SQLITE_SAVEPOINT && injector->operation &&
            std::strcmp(what, injector->operation) == 0 && injector->armed.exchange(false)) {
            return SQLITE_DENY;
        }
        return SQLITE_OK;
    }

    server::SqliteOptions Options() {
        server::SqliteOptions o;
        o.onOpen = [this](sqlite3* db, bool writer) {
            if (!writer) return;
            sqlite3_set_authorizer(db, &Injector::Authorize, this);
            if (maxPageCount > 0) {
                std::string pragma = "PRAGMA max_page_count=" + std::to_string(maxPageCount);
                sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);
            }
        };
        return o;
    }
};

enum class Call { small, huge, refused };

struct WriterFault {
    const char* name;
    const char* refuse;  // the SAVEPOINT operation refused once, or null
    int maxPageCount;    // 0: no limit
    std::vector<Call> group;
};

void PrintTo(const WriterFault& fault, std::ostream* out) {
    *out << fault.name;
}

// Each case queues its calls behind the gate so that they share one transaction,
// then checks that the fault cost at least one call an error answer, that exactly
// the calls that reported success are stored, and that the writer serves the next
// call.
class SqliteWriterFaults : public ::testing::TestWithParam<WriterFault> {};

TEST_P(SqliteWriterFaults, EveryCallGetsAnAnswerThatMatchesTheStoreAndTheWriterGoesOn) {
    const WriterFault& fault = GetParam();
    Injector injector;
    injector.operation = fault.refuse;
    injector.maxPageCount = fault.maxPageCount;
    auto store = server::OpenSqliteStore(TempFolder() + "/server.db", injector.Options());
    StoreGame(*store, "gate");
    StoreGame(*store, "refusing");

    WriterGate gate(*store, "gate");
    injector.armed = fault.refuse != nullptr;
    std::vector<std::future<std::int64_t>> calls;
    for (Call call : fault.group) {
        calls.push_back(std::async(std::launch::async, [&store, call]() -> std::int64_t {
            if (call == Call::refused) {
                store->UpdateGame("refusing", [](GameRecord&) -> bool {
                    throw std::runtime_error("refused by the rules");
                });
                return 0;
            }
            return store->AddSubmission(MakeSubmission(call == Call::huge ? 400000 : 10));
        }));
        // Queued one after the other, in the listed order.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    gate.Open();

    std::set<std::int64_t> reportedStored;
    int failed = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        try {
            std::int64_t id = calls[i].get();
            if (fault.group[i] != Call::refused) reportedStored.insert(id);
        } catch (const std::exception&) {
            ++failed;
        }
    }
    EXPECT_GT(failed, 0) << "the injected fault never reached a call";
    std::set<std::int64_t> stored;
    for (const auto& s : store->ListSubmissions()) stored.insert(s.id);
    EXPECT_EQ(stored, reportedStored);

    auto after = store->AddSubmission(MakeSubmission(10));
    EXPECT_TRUE(store->SetSubmissionStatus(after, "approved"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SqliteWriterFaults,
    ::testing::Values(
        // A refused SAVEPOINT used to escape the writer thread and end the process.
        WriterFault{"SavepointRefused", "BEGIN", 0, {Call::small, Call::small, Call::small}},
        WriterFault{"RollbackToRefused", "ROLLBACK", 0, {Call::small, Call::refused, Call::small}},
        // A full disk makes SQLite drop the whole transaction: the calls after the
        // failing one used to commit on their own while being told they failed.
        WriterFault{"DiskFull", nullptr, 40, {Call::small, Call::huge, Call::small}}),
    [](const auto& param) { return std::string(param.param.name); });

// The writer keeps the games it committed, so that a change does not parse its game
// again. What a change sees must still be the committed game: after a call of the same
// group wrote it, after a call was undone, and after a whole transaction was lost.
TEST(SqliteWriterKeptGames, AChangeSeesWhatWasCommittedAndNothingUndone) {
    Injector injector;
    injector.maxPageCount = 40;  // room for the games, not for a huge submission
    auto store = server::OpenSqliteStore(TempFolder() + "/server.db", injector.Options());
    StoreGame(*store, "gate");
    StoreGame(*store, "counted");
    auto count = [&store] { return store->LoadGame("counted")->value.value("n", 0); };
    // Adds one to the counter; `fail` throws after the change, so it must be undone.
    auto add = [&store](bool fail) {
        return std::async(std::launch::async, [&store, fail] {
            store->UpdateGame("counted", [fail](GameRecord& g) {
                g.value["n"] = g.value.value("n", 0) + 1;
                if (fail) throw std::runtime_error("refused after changing");
                return true;
            });
        });
    };
    auto group = [&](const std::vector<std::function<std::future<void>()>>& calls) {
        WriterGate gate(*store, "gate");
        std::vector<std::future<void>> running;
        for (const auto& call : calls) {
            running.push_back(call());
            std::this_thread::sleep_for(std::chrono::milliseconds(30));  // queued in order
        }
        gate.Open();
        int failed = 0;
        for (auto& r : running) {
            try {
                r.get();
            } catch (const std::exception&) {
                ++failed;
            }
        }
        return failed;
    };

    // What the change listener is told of the counter: the newest version each commit
    // wrote, with its own value, also when one transaction wrote the game several times.
    std::mutex announcedMutex;
    std::vector<std::pair<std::int64_t, int>> announced;
    store->SetChangeListener(
        [&](const std::string& id, std::int64_t version, const GameRecord* record) {
            if (id != "counted" || !record) return;
            std::lock_guard lock(announcedMutex);
            announced.emplace_back(version, record->value.value("n", 0));
        });

    add(false).get();  // kept by the writer from here on
    EXPECT_EQ(count(), 1);
    // One transaction: the second call builds on the first, the third is undone, the
    // fourth builds on the second.
    EXPECT_EQ(group({[&] { return add(false); }, [&] { return add(false); },
                     [&] { return add(true); }, [&] { return add(false); }}),
              1);
    EXPECT_EQ(count(), 4);
    {
        std::lock_guard lock(announcedMutex);
        const std::vector<std::pair<std::int64_t, int>> expected = {{2, 1}, {5, 4}};
        EXPECT_EQ(announced, expected);
    }
    add(false).get();
    EXPECT_EQ(count(), 5) << "the kept game is the one committed last";

    // A full disk loses the whole transaction, the counter's changes with it.
    auto huge = [&store] {
        return std::async(std::launch::async,
                          [&store] { store->AddSubmission(MakeSubmission(400000)); });
    };
    EXPECT_EQ(group({[&] { return add(false); }, huge, [&] { return add(false); }}), 3);
    EXPECT_EQ(count(), 5);
    store->AddSubmission(MakeSubmission(10));  // a commit that leaves the counter alone
    add(false).get();
    EXPECT_EQ(count(), 6) << "nothing of the lost transaction is kept";
}

// The clock's store calls complete on the writer thread after it queued them: its
// stop waits for them, so a call still queued cannot come back to a clock that is gone.
TEST(MatchClockStop, WaitsForTheStoreCallsItQueued) {
    auto store = server::OpenSqliteStore(TempFolder() + "/server.db");
    StoreGame(*store, "gate");
    server::MatchTiming timing{1000, 0, 0};
    // Started before the match exists, and told of it only by the test.
    auto clock = std::make_unique<server::MatchClock>(*store, timing, 1);
    clock->Start();
    auto game = store->Seat("Sport", "ro", 0, [&](std::optional<GameRecord>) {
        SeatDecision d;
        d.isNew = true;
        d.record = server::NewGame("match", "Sport", "ro", 1, "ana", "Ana",
                                   nlohmann::json::parse(QuestionSet(3)));
        server::SeatPlayer(d.record, "bob", "Bob", 1, timing);
        return d;
    });
    ASSERT_TRUE(server::NextDue(game, timing));

    WriterGate gate(*store, "gate");
    clock->OnChange(game);  // due long ago: the clock queues the close at once
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (clock->scheduledGames() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto stopped = std::async(std::launch::async, [&clock] { clock.reset(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the clock went while its call was still queued";
    gate.Open();
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(store->LoadGame("match")->value.value("open", true))
        << "the queued close was committed";
}

// Blocks the first read that prepares a statement while `armed`, until released.
struct ReadBlocker {
    std::atomic<bool> armed{false};
    std::promise<void> inside;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();

    static int Authorize(void* self, int action, const char*, const char*, const char*,
                         const char*) {
        auto* blocker = static_cast<ReadBlocker*>(self);
        if (action == SQLITE_SELECT && blocker->armed.exchange(false)) {
            blocker->inside.set_value();
            blocker->released.wait();
        }
        return SQLITE_OK;
    }
};

TEST(SqliteReads, RunBesideABusyWriterAndABusyReader) {
    ReadBlocker blocker;
    server::SqliteOptions options;
    options.readers = 2;
    options.onOpen = [&blocker](sqlite3* db, bool writer) {
        if (!writer) sqlite3_set_authorizer(db, &ReadBlocker::Authorize, &blocker);
    };
    auto store = server::OpenSqliteStore(TempFolder() + "/server.db", options);
    StoreGame(*store, "g1");
    StoreGame(*store, "gate");

    WriterGate gate(*store, "gate");
    blocker.armed = true;
    auto stuck = std::async(std::launch::async, [&] { return store->LoadGame("g1"); });
    blocker.inside.get_future().wait();

    auto read = std::async(std::launch::async, [&] { return store->LoadGame("g1"); });
    const bool readDone = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    blocker.release.set_value();
    gate.Open();
    ASSERT_TRUE(readDone) << "a read waited for another read or for the writer";
    ASSERT_TRUE(read.get().has_value());
    EXPECT_TRUE(stuck.get().has_value());
}

// After setChangeListener({}) returns, the old listener is never called again, even
// while changes keep arriving (the server unhooks the store before it destroys the
// change hub the listener points into).
class StoreListener : public ::testing::TestWithParam<StoreKind> {};

TEST_P(StoreListener, IsNotCalledOnceUnhooked) {
    const std::string address = FreshStore(GetParam());
    auto watched = server::OpenStore(address);
    // With PostgreSQL a second instance makes the changes, so they arrive through
    // the notification thread; with SQLite they come from the writer thread.
    auto writerStore = GetParam() == StoreKind::postgres ? server::OpenStore(address) : nullptr;
    Store& writing = writerStore ? *writerStore : *watched;
    StoreGame(writing, "g");

    struct Target {
        std::atomic<int> calls{0};
    };
    auto target = std::make_unique<Target>();
    std::atomic<bool> unhooked{false};
    std::atomic<bool> calledAfterUnhook{false};
    watched->SetChangeListener([raw = target.get(), &unhooked, &calledAfterUnhook](
                                   const std::string&, std::int64_t, const GameRecord*) {
        if (unhooked) calledAfterUnhook = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        raw->calls.fetch_add(1);  // freed memory if a call outlives the unhook
    });

    std::atomic<bool> stop{false};
    std::thread changes([&] {
        while (!stop) writing.UpdateGame("g", [](GameRecord&) { return true; });
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (target->calls < 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(target->calls, 20) << "changes did not reach the listener";

    watched->SetChangeListener({});
    unhooked = true;
    target.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
    changes.join();
    EXPECT_FALSE(calledAfterUnhook);
}

// Devices through the store interface, as the operator's `devices reset` uses it.
class Devices : public ::testing::TestWithParam<StoreKind> {};

TEST_P(Devices, ARemovedDeviceLosesItsTokenAndMayRegisterAgain) {
    auto store = server::OpenStore(FreshStore(GetParam()));
    ASSERT_TRUE(store->AddDevice("d1", "hash-1", 1));
    ASSERT_TRUE(store->AddDevice("d2", "hash-2", 1));
    EXPECT_FALSE(store->AddDevice("d1", "hash-3", 2)) << "an id registers once";
    EXPECT_TRUE(store->RemoveDevice("d1"));
    EXPECT_FALSE(store->DeviceForTokenHash("hash-1").has_value());
    EXPECT_EQ(store->DeviceForTokenHash("hash-2"), std::optional<std::string>("d2"))
        << "only that device goes";
    EXPECT_FALSE(store->RemoveDevice("d1")) << "gone already";
    EXPECT_FALSE(store->RemoveDevice("nobody"));
    EXPECT_TRUE(store->AddDevice("d1", "hash-4", 3));
    EXPECT_EQ(store->DeviceForTokenHash("hash-4"), std::optional<std::string>("d1"));
}

INSTANTIATE_TEST_SUITE_P(Sqlite, Devices, ::testing::Values(StoreKind::sqlite), StoreName);
INSTANTIATE_TEST_SUITE_P(Postgres, Devices, ::testing::Values(StoreKind::postgres), StoreName);

// The lobby's list: the newest 100 open games and the player's own, ended or not,
// with only the keys the lobby reads.
class LobbyList : public ::testing::TestWithParam<StoreKind> {};

TEST_P(LobbyList, HoldsTheNewestOpenGamesAndThePlayersOwnWithoutQuestions) {
    auto store = server::OpenStore(FreshStore(GetParam()));
    auto add = [&](const std::string& id, std::int64_t createdMs, bool ended,
                   const std::string& player, const std::string& name) {
        store->Seat("Geografie", "ro", 0, [&](std::optional<GameRecord>) {
            SeatDecision d;
            d.isNew = true;
            d.record.id = id;
            d.record.category = "Geografie";
            d.record.language = "ro";
            d.record.createdMs = createdMs;
            d.record.ended = ended;
            d.record.value = {{"name", name},
                              {"maxPlayers", 2},
                              {"emote", 3},
                              {"emoteDate", createdMs},
                              {"ended", ended},
                              {"players", {{player, {{"score", 1}, {"answers", {"A"}}}}}},
                              {"questions", nlohmann::json::array({{{"questionText", "Q"}}})}};
            return d;
        });
    };
    // 130 games, every tenth ended: 117 open, of which the 17 oldest fall outside.
    auto idOf = [](int i) { return "g" + std::to_string(1000 + i); };
    for (int i = 0; i < 130; ++i) {
        std::string player = i == 0 || i == 1 || i == 129 ? "me" : "p" + std::to_string(i);
        if (i == 2) player = "meat";  // a name that holds "me" is not "me"
        add(idOf(i), 1000 + i, i % 10 == 0, player, i == 3 ? "me" : "Joc " + std::to_string(i));
    }
    add("tooOld", 10, false, "me", "vechi");

    auto listed = store->LobbyGames(500, 100, "me");
    std::vector<std::string> ids;
    for (const auto& g : listed) ids.push_back(g.id);
    std::vector<std::string> expected;
    for (int i = 129; i >= 0; --i) {
        const bool open = i % 10 != 0;
        const int openNewer = [&] {
            int n = 0;
            for (int j = i + 1; j < 130; ++j) n += j % 10 != 0;
            return n;
        }();
        if ((open && openNewer < 100) || i == 0 || i == 1) expected.push_back(idOf(i));
    }
    EXPECT_EQ(ids, expected);
    ASSERT_FALSE(listed.empty());
    const auto& newest = listed.front();
    EXPECT_FALSE(newest.value.contains("questions")) << newest.value.dump();
    EXPECT_EQ(newest.value["name"], "Joc 129");
    EXPECT_EQ(newest.value["maxPlayers"], 2);
    EXPECT_EQ(newest.value["emote"], 3);
    EXPECT_EQ(newest.value["emoteDate"], 1129);
    EXPECT_EQ(newest.value["players"]["me"]["answers"], nlohmann::json({"A"}));
    EXPECT_EQ(newest.createdMs, 1129);
    EXPECT_TRUE(listed.back().ended) << "the player's own ended game is listed";
}

INSTANTIATE_TEST_SUITE_P(Sqlite, LobbyList, ::testing::Values(StoreKind::sqlite), StoreName);
INSTANTIATE_TEST_SUITE_P(Postgres, LobbyList, ::testing::Values(StoreKind::postgres), StoreName);

INSTANTIATE_TEST_SUITE_P(Sqlite, StoreListener, ::testing::Values(StoreKind::sqlite), StoreName);
INSTANTIATE_TEST_SUITE_P(Postgres, StoreListener, ::testing::Values(StoreKind::postgres),
                         StoreName);

// Follows a store's changes as the server's change hub does: a change handed without
// its record is loaded through the store, unless its version is known already, and a
// failed load is logged and dropped. Each value it reads must be the one its writer
// stored for that version, of that game, and no older than the change it answers.
class Follower {
  public:
    explicit Follower(Store& store) : store_(store) {}

    void OnChange(const std::string& id, std::int64_t version, const GameRecord* record) {
        held_.wait();
        if (id.empty()) {  // changes may have been missed: load every game followed
            for (const auto& game : Followed()) Keep(game, store_.LoadGame(game), 0);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            auto it = versions_.find(id);
            if (it != versions_.end() && it->second >= version) return;
        }
        if (record) return Keep(id, *record, version);
        try {
            Keep(id, store_.LoadGame(id), version);
        } catch (const std::exception&) {
            // dropped, as the hub drops it: only a later change brings the game again
        }
    }

    // What a stream opening on `id` loads.
    void Follow(const std::string& id) { Keep(id, store_.LoadGame(id), 0); }
    void Release() {
        std::call_once(released_, [this] { hold_.set_value(); });
    }

    // True once every game followed is at `version`.
    bool Reach(std::int64_t version, std::chrono::seconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            for (const auto& [id, v] : versions_)
                if (v != version) return false;
            return true;
        });
    }
    // The games short of `version`, with the version each is at.
    std::string ShortOf(std::int64_t version) {
        std::lock_guard lock(mutex_);
        std::string out;
        for (const auto& [id, v] : versions_)
            if (v != version) out += " " + id + " at v" + std::to_string(v);
        return out;
    }
    std::vector<std::string> Faults() {
        std::lock_guard lock(mutex_);
        return faults_;
    }

  private:
    std::vector<std::string> Followed() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> ids;
        for (const auto& [id, v] : versions_) ids.push_back(id);
        return ids;
    }

    void Keep(const std::string& id, const std::optional<GameRecord>& game,
              std::int64_t announced) {
        std::lock_guard lock(mutex_);
        if (!game) return faults_.push_back(id + ": not found");
        if (game->id != id || game->value.value("id", "") != id ||
            game->value.value("version", -1) != game->version)
            faults_.push_back(id + ": read " + game->id + " v" + std::to_string(game->version) +
                              " holding " + game->value.dump());
        if (game->version < announced)
            faults_.push_back(id + ": v" + std::to_string(game->version) + " read for v" +
                              std::to_string(announced));
        auto& kept = versions_[id];
        if (game->version > kept) kept = game->version;  // an older one is dropped
        changed_.notify_all();
    }

    Store& store_;
    std::promise<void> hold_;
    std::shared_future<void> held_ = hold_.get_future().share();
    std::once_flag released_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::int64_t> versions_;
    std::vector<std::string> faults_;
};

// Each change stores the version it makes inside the value.
void Change(Store& store, const std::string& id) {
    store.UpdateGame(id, [](GameRecord& g) {
        g.value["version"] = g.version + 1;
        return true;
    });
}

// Two stores on one database, as two instances: `writing` changes the games and
// `watching` follows them, through the announcements reaching it.
class PostgresAnnounced : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < kGames; ++i) {
            ids_.push_back("g" + std::to_string(i));
            StoreGame(*writing_, ids_.back());
            Change(*writing_, ids_.back());  // version 2 holds its version
            follower_.Follow(ids_.back());
        }
        watching_->SetChangeListener(
            [this](const std::string& id, std::int64_t version, const GameRecord* record) {
                follower_.OnChange(id, version, record);
            });
        // The watching store listens on a connection of its own, opened meanwhile: a
        // change committed before it listens would never be announced to it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (writing_
                   ->Query("SELECT 1 FROM pg_stat_activity WHERE application_name = 'watching' "
                           "AND query LIKE 'LISTEN%'")
                   .empty()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the store never listened";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void TearDown() override {
        follower_.Release();
        watching_->SetChangeListener({});
    }

    // `rounds` changes of every game from four threads, while the follower is held
    // (the watching store's loaders are then all busy handing it changes).
    void ChangeEveryGame(int rounds) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int r = 0; r < rounds; ++r)
                    for (int i = t; i < kGames; i += 4) Change(*writing_, ids_[i]);
            });
        for (auto& t : threads) t.join();
        // What was announced has reached the watching store's connection.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    static constexpr int kGames = 200;
    const std::string address_ = FreshStore(StoreKind::postgres);
    std::unique_ptr<Store> writing_ = server::OpenStore(address_);
    std::unique_ptr<Store> watching_ = server::OpenStore(address_ + "?application_name=watching");
    Follower follower_{*watching_};
    std::vector<std::string> ids_;
};

TEST_F(PostgresAnnounced, ABurstArrivesWholeInAFewQueries) {
    const auto before = server::PostgresGameReads(*watching_);
    ChangeEveryGame(5);  // 1,000 announcements
    follower_.Release();
    ASSERT_TRUE(follower_.Reach(7, std::chrono::seconds(20)))
        << "games short of their last version:" << follower_.ShortOf(7);
    EXPECT_EQ(follower_.Faults(), std::vector<std::string>{});
    const auto queries = server::PostgresGameReads(*watching_) - before;
    EXPECT_LE(queries, kGames / 10)
        << "game reads for 1,000 announcements of " << kGames << " games";
}

TEST_F(PostgresAnnounced, AReadFailingOnLostConnectionsLosesNoChange) {
    // One change a game, so that none is announced again after a load that failed.
    ChangeEveryGame(1);
    // Every pooled connection of the watching store ends (its notification connection
    // stays), so the next read on each fails.
    auto ended = writing_->Query(
        "WITH pooled AS MATERIALIZED (SELECT pid FROM pg_stat_activity WHERE application_name "
        "= 'watching' AND query NOT LIKE 'LISTEN%') "
        "SELECT count(*) FROM pooled WHERE pg_terminate_backend(pid, 5000)");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_GE(std::stoi(ended[0][0]), 1);
    follower_.Release();
    EXPECT_TRUE(follower_.Reach(3, std::chrono::seconds(20)))
        << "changes lost with the failed read:" << follower_.ShortOf(3);
    EXPECT_EQ(follower_.Faults(), std::vector<std::string>{});
}

TEST_F(PostgresAnnounced, ChangesFromBothStoresAtOnceAllArrive) {
    follower_.Release();
    // Each game is changed through both stores in turn, from many threads at once.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            Store& through = t % 2 == 0 ? *writing_ : *watching_;
            for (int r = 0; r < 5; ++r)
                for (int i = t / 2; i < kGames; i += 4) Change(through, ids_[i]);
        });
    for (auto& t : threads) t.join();
    EXPECT_TRUE(follower_.Reach(12, std::chrono::seconds(20)))
        << "games short of their last version:" << follower_.ShortOf(12);
    EXPECT_EQ(follower_.Faults(), std::vector<std::string>{});
}

// A started two-player game with its 20 questions, as the rules make it.
GameRecord StartedMatch(const std::string& id) {
    auto game = server::NewGame(id, "Sport", "ro", 1000, "p1", "Ana",
                                nlohmann::json::parse(QuestionSet(20)));
    server::SeatPlayer(game, "p2", "Bob", 2000);
    return game;
}

void InsertMatch(Store& store, GameRecord game) {
    store.Seat("Sport", "ro", 0, [&](std::optional<GameRecord>) {
        SeatDecision d;
        d.isNew = true;
        d.record = std::move(game);
        return d;
    });
}

// Counts the writer's commits.
struct CommitCounter {
    std::atomic<int> commits{0};
    static int OnCommit(void* self) {
        ++static_cast<CommitCounter*>(self)->commits;
        return 0;
    }
    server::SqliteOptions Options(std::chrono::microseconds window) {
        server::SqliteOptions o;
        o.commitWindow = window;
        o.onOpen = [this](sqlite3* db, bool writer) {
            if (writer) sqlite3_commit_hook(db, &CommitCounter::OnCommit, this);
        };
        return o;
    }
};

TEST(SqliteGroupCommit, CallsWithinTheWindowShareOneCommitAndAnswerAfterIt) {
    CommitCounter counter;
    auto store = server::OpenSqliteStore(TempFolder() + "/server.db",
                                         counter.Options(std::chrono::milliseconds(300)));
    StoreGame(*store, "a");
    StoreGame(*store, "b");
    std::mutex announcedMutex;
    std::vector<std::pair<std::string, std::int64_t>> announced;
    store->SetChangeListener([&](const std::string& id, std::int64_t version, const GameRecord*) {
        std::lock_guard lock(announcedMutex);
        announced.emplace_back(id, version);
    });
    const int before = counter.commits.load();

    // Six changes, three to each game, well within one window.
    std::vector<std::promise<int>> answered(6);
    for (int i = 0; i < 6; ++i) {
        store->UpdateGameWithoutWaiting(
            i % 2 == 0 ? "a" : "b",
            [](GameRecord& g) {
                g.value["n"] = g.value.value("n", 0) + 1;
                return true;
            },
            [&, i](bool found, std::exception_ptr error) {
                answered[static_cast<std::size_t>(i)].set_value(
                    found && !error ? counter.commits.load() : -1);
            });
    }
    for (auto& a : answered)
        EXPECT_EQ(a.get_future().get(), before + 1) << "every call answers after its one commit";
    EXPECT_EQ(counter.commits.load(), before + 1);
    EXPECT_EQ(store->LoadGame("a")->value["n"], 3);
    EXPECT_EQ(store->LoadGame("b")->value["n"], 3);
    std::lock_guard lock(announcedMutex);
    const std::vector<std::pair<std::string, std::int64_t>> once = {{"a", 4}, {"b", 4}};
    EXPECT_EQ(announced, once) << "one change a game and commit, its newest version";
}

// What an answer writes is the small game row: the questions sit in a row of their own,
// also for a game stored before they did, which keeps them across its next writes.
TEST(SqliteStoredQuestions, AnswersKeepThemApartAndAGameStoredWholeKeepsThem) {
    const std::string path = TempFolder() + "/server.db";
    const auto match = StartedMatch("m1");
    const auto questionText = match.hidden["questions"][7]["questionText"].get<std::string>();
    auto answer = [](Store& store, const std::string& id, const std::string& player) {
        store.UpdateGame(id, [&](GameRecord& g) {
            server::RecordAnswer(g, player, "A", 0, 3000);
            return true;
        });
    };
    auto rowHolds = [&](const std::string& table, const std::string& id) {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        SQLite::Statement s(db, "SELECT value FROM " + table + " WHERE id = ?");
        s.bind(1, id);
        return s.executeStep() &&
               s.getColumn(0).getString().find(questionText) != std::string::npos;
    };
    {
        auto store = server::OpenSqliteStore(path);
        InsertMatch(*store, match);
        answer(*store, "m1", "p1");
    }
    EXPECT_FALSE(rowHolds("games", "m1")) << "the game row holds no question";
    EXPECT_TRUE(rowHolds("game_questions", "m1"));

    // A game stored whole, as a store of before keeps it.
    {
        auto old = StartedMatch("m2");
        old.version = 1;
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        SQLite::Statement s(db,
                            "INSERT INTO games(id, category, language, created_ms, version, "
                            "ended, waiting, value) VALUES(?, 'Sport', 'ro', 1000, 1, 0, 0, ?)");
        s.bind(1, "m2");
        s.bind(2, server::StoredGameValue(old));
        s.exec();
    }
    auto expected = [&](const std::string& id, const std::vector<std::string>& answering) {
        auto g = StartedMatch(id);
        for (const auto& p : answering) server::RecordAnswer(g, p, "A", 0, 3000);
        return g;
    };
    for (int i = 0; i < 2; ++i) {
        // The first answer moves the questions apart; the second, by a store that reads
        // the game afresh, keeps them there.
        auto store = server::OpenSqliteStore(path);
        answer(*store, "m2", i == 0 ? "p1" : "p2");
        auto loaded = store->LoadGame("m2");
        ASSERT_TRUE(loaded);
        const auto want = expected(
            "m2", i == 0 ? std::vector<std::string>{"p1"} : std::vector<std::string>{"p1", "p2"});
        EXPECT_EQ(loaded->hidden, want.hidden) << "after answer " << i + 1;
        EXPECT_EQ(loaded->value["questions"], want.value["questions"]) << "after answer " << i + 1;
        EXPECT_EQ(loaded->value["players"], want.value["players"]);
    }
    EXPECT_FALSE(rowHolds("games", "m2"));
    auto m1 = server::OpenSqliteStore(path)->LoadGame("m1");
    ASSERT_TRUE(m1);
    EXPECT_EQ(m1->hidden, expected("m1", {"p1"}).hidden);
    EXPECT_EQ(m1->value, expected("m1", {"p1"}).value);
}

}  // namespace
}  // namespace quizdor::test
