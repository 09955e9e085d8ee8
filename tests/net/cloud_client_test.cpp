#include "net/cloud_client.h"

#include "engine/log.h"
#include "net/http_client.h"
#include "tests/net/loopback_server.h"
#include "tests/net/server_process.h"
#include "tests/server/kit/question_set.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace quizdor::net {
namespace {

using namespace std::chrono_literals;
using test::NewTempFolder;
using test::QuestionSet;
using test::QuizdorServer;

Value CreateGame(const std::string& player, int questions = 20) {
    return Value::Table{{"playerId", player},
                        {"playerName", "Jucător " + player},
                        {"categoryName", "Geografie"},
                        {"language", "Romanian"},
                        {"questions", QuestionSet(questions, {"B"}, "Geografie")}};
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Log lines containing `text` since the last call.
std::size_t LinesWith(const std::string& text) {
    std::size_t n = 0;
    for (const auto& line : eng::log::TakeRecent()) n += line.find(text) != std::string::npos;
    return n;
}

// Values and errors of one listener, waited on from the test thread.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Value> values;
    std::vector<std::string> errors;
    std::atomic<bool> offWorker{false};

    std::function<void(const Value&)> OnValue(CloudClient& client) {
        return [this, &client](const Value& v) {
            if (!client.OnWorkerThread()) offWorker = true;
            std::lock_guard lock(mutex);
            values.push_back(v);
            changed.notify_all();
        };
    }
    std::function<void(const std::string&)> OnError() {
        return [this](const std::string& e) {
            std::lock_guard lock(mutex);
            errors.push_back(e);
            changed.notify_all();
        };
    }
    template <typename P>
    bool WaitFor(P done, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return done(*this); });
    }
    std::size_t PlayersInLast() {
        if (values.empty() || !values.back().IsTable()) return 0;
        const Value* players = values.back().Find("players");
        return players && players->IsTable() ? players->AsTable().size() : 0;
    }
};

class CloudClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        eng::log::TakeRecent();
        serverFolder_ = NewTempFolder("quizdor-cloud-server");
        server_ = std::make_unique<QuizdorServer>(Store());
    }

    std::string Store(const std::string& name = "server.db") const {
        return "sqlite:" + serverFolder_ + "/" + name;
    }

    CloudOptions Options(const std::string& device, const std::string& folder) const {
        CloudOptions o;
        o.serverUrl = server_->url();
        o.dataFolder = folder;
        o.deviceId = device;
        o.callTimeout = 5s;
        o.reconnectFirst = 100ms;
        o.reconnectMax = 400ms;
        return o;
    }

    static CallOutcome Call(CloudClient& client, const std::string& name,
                            std::optional<Value> payload = std::nullopt) {
        std::promise<CallOutcome> done;
        auto outcome = done.get_future();
        client.CallFunction(name, std::move(payload),
                            [&](CallOutcome o) { done.set_value(std::move(o)); });
        if (outcome.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << name << ": no outcome within 10 s";
            return {};
        }
        return outcome.get();
    }

    std::string serverFolder_;
    std::unique_ptr<QuizdorServer> server_;
};

TEST_F(CloudClientTest, ResultsComeBackAsTextAndErrorsAsTheServersMessage) {
    CloudClient client(Options("dev-a", NewTempFolder("quizdor-cloud-a")));

    // A text result is handed over as its contents: the games list is JSON inside it.
    auto games = Call(client, "getGames");
    ASSERT_TRUE(games.ok) << games.error;
    ASSERT_TRUE(games.result.has_value());
    auto list = ParseJson(*games.result);
    ASSERT_TRUE(list.ok()) << *games.result;
    EXPECT_TRUE(list.value.At("games").IsList());

    auto created = Call(client, "createGame", CreateGame("dev-a"));
    ASSERT_TRUE(created.ok) << created.error;
    ASSERT_TRUE(created.result.has_value());
    EXPECT_EQ(created.result->size(), 20u) << *created.result;
    EXPECT_EQ(created.result->find('"'), std::string::npos) << "the id came back quoted";

    struct Failure {
        const char* function;
        Value payload;
        const char* status;
        int httpStatus;
        const char* message;
    };
    const Failure failures[] = {
        {"nope", nullptr, "NOT_FOUND", 404, "no function named 'nope'"},
        {"sendAnswer",
         Value::Table{{"playerId", "dev-a"},
                      {"answerLetter", "A"},
                      {"emote", 0},
                      {"gameId", *created.result}},
         "FAILED_PRECONDITION", 409, "the game has not started yet"},
        {"createGame", Value::Table{{"playerId", "dev-a"}}, "INVALID_ARGUMENT", 400,
         "field 'playerName'"},
        {"createGame", CreateGame("someone-else"), "PERMISSION_DENIED", 403,
         "the token belongs to another player"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.function);
        auto outcome = Call(client, f.function, f.payload);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.status, f.status);
        EXPECT_EQ(outcome.httpStatus, f.httpStatus);
        EXPECT_NE(outcome.error.find(f.message), std::string::npos) << outcome.error;
        EXPECT_FALSE(outcome.mustReregister);
    }
    // A good token naming someone else is refused with 403: the token is kept.
    EXPECT_EQ(LinesWith("was refused as unauthenticated"), 0u);

    // Two players fill the game; an answer's null result is no result.
    CloudClient second(Options("dev-b", NewTempFolder("quizdor-cloud-b")));
    ASSERT_TRUE(Call(second, "createGame", CreateGame("dev-b")).ok);
    auto answered = Call(client, "sendAnswer",
                         Value::Table{{"playerId", "dev-a"},
                                      {"answerLetter", "-1"},
                                      {"emote", 0},
                                      {"gameId", *created.result}});
    EXPECT_TRUE(answered.ok) << answered.error;
    EXPECT_FALSE(answered.result.has_value());
}

TEST_F(CloudClientTest, CompletesOnItsWorkerAndIsPendingUntilThen) {
    CloudClient client(Options("dev-w", NewTempFolder("quizdor-cloud-w")));
    std::promise<bool> onWorker;
    client.CallFunction("getGames", std::nullopt, [&](CallOutcome) {
        onWorker.set_value(client.OnWorkerThread() && client.HasPending());
    });
    EXPECT_TRUE(client.HasPending());
    EXPECT_TRUE(AnyNetworkPending());
    auto f = onWorker.get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(f.get());
    // The client's own count drops a moment before the process-wide one: wait for both.
    auto until = std::chrono::steady_clock::now() + 5s;
    while ((client.HasPending() || AnyNetworkPending()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(client.HasPending());
    EXPECT_FALSE(AnyNetworkPending());
}

TEST_F(CloudClientTest, TheTokenIsKeptPrivateAndReusedByTheNextRun) {
    const auto folder = NewTempFolder("quizdor-cloud-t");
    const auto tokenFile = std::filesystem::path(folder) / CloudClient::kTokenFileName;
    std::string token;
    {
        CloudClient client(Options("dev-t", folder));
        // Several first calls at once register once: a second registration would be
        // refused as a taken id.
        std::vector<std::future<CallOutcome>> outcomes;
        std::vector<std::promise<CallOutcome>> promises(5);
        for (auto& p : promises) {
            outcomes.push_back(p.get_future());
            client.CallFunction("getGames", std::nullopt,
                                [&p](CallOutcome o) { p.set_value(std::move(o)); });
        }
        for (auto& o : outcomes) {
            ASSERT_EQ(o.wait_for(10s), std::future_status::ready);
            auto outcome = o.get();
            EXPECT_TRUE(outcome.ok) << outcome.error;
        }
        struct stat info {};
        ASSERT_EQ(stat(tokenFile.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        token = ReadFile(tokenFile);
        while (!token.empty() && token.back() == '\n') token.pop_back();
        EXPECT_EQ(token.size(), 64u);
    }
    // A new process (client) on the same folder uses the kept token: registering again
    // would answer 409 and fail the call.
    CloudClient again(Options("dev-t", folder));
    auto outcome = Call(again, "getGames");
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(ReadFile(tokenFile), token + "\n");

    for (const auto& line : eng::log::TakeRecent()) {
        EXPECT_EQ(line.find(token), std::string::npos) << "the token was logged: " << line;
        EXPECT_EQ(line.find("re-registered"), std::string::npos) << "registered twice: " << line;
    }
}

TEST_F(CloudClientTest, ARefusedTokenRegistersAgainOnceAndRetries) {
    const auto folder = NewTempFolder("quizdor-cloud-r");
    const auto tokenFile = std::filesystem::path(folder) / CloudClient::kTokenFileName;
    CloudClient client(Options("dev-r", folder));
    ASSERT_TRUE(Call(client, "getGames").ok);
    const auto oldToken = ReadFile(tokenFile);

    // The server comes back on the same address with its store reset: it knows neither
    // the device nor its token.
    const auto port = server_->port();
    server_.reset();
    server_ = std::make_unique<QuizdorServer>(Store("reset.db"), port);
    eng::log::TakeRecent();

    auto outcome = Call(client, "createGame", CreateGame("dev-r"));
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(LinesWith("was refused as unauthenticated"), 1u);
    EXPECT_NE(ReadFile(tokenFile), oldToken);
    struct stat info {};
    ASSERT_EQ(stat(tokenFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(CloudClientTest, ATakenDeviceIdSaysItMustBeReRegistered) {
    CloudClient first(Options("dev-dup", NewTempFolder("quizdor-cloud-d1")));
    ASSERT_TRUE(Call(first, "getGames").ok);

    // Same device id, token file gone.
    CloudClient lost(Options("dev-dup", NewTempFolder("quizdor-cloud-d2")));
    eng::log::TakeRecent();
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto outcome = Call(lost, "getGames");
        EXPECT_FALSE(outcome.ok);
        EXPECT_TRUE(outcome.mustReregister);
        EXPECT_EQ(outcome.httpStatus, 409);
        EXPECT_NE(outcome.error.find("must be re-registered"), std::string::npos) << outcome.error;
    }
    EXPECT_EQ(LinesWith("the device must be re-registered"), 1u) << "one clear line";

    // Same device id, a stale token in the file: refused, and registering is refused too.
    const auto staleFolder = NewTempFolder("quizdor-cloud-d3");
    std::ofstream(std::filesystem::path(staleFolder) / CloudClient::kTokenFileName) << "stale\n";
    CloudClient stale(Options("dev-dup", staleFolder));
    auto outcome = Call(stale, "getGames");
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.mustReregister);
    EXPECT_NE(outcome.error.find("must be re-registered"), std::string::npos) << outcome.error;
    EXPECT_EQ(LinesWith("the device must be re-registered"), 1u);
}

TEST_F(CloudClientTest, HealthCheckNamesTheStatus) {
    auto health = [](CloudClient& client) {
        std::promise<HealthStatus> done;
        auto f = done.get_future();
        client.CheckHealth([&](HealthStatus h) { done.set_value(h); });
        EXPECT_EQ(f.wait_for(10s), std::future_status::ready);
        return f.get();
    };
    CloudClient client(Options("dev-h", NewTempFolder("quizdor-cloud-h")));
    auto up = health(client);
    EXPECT_TRUE(up.available);
    EXPECT_EQ(up.status, "available");

    server_->Stop();
    auto down = health(client);
    EXPECT_FALSE(down.available);
    EXPECT_EQ(down.status, "unreachable");
    EXPECT_FALSE(down.detail.empty());
}

class CloudStreamTest : public CloudClientTest {
  protected:
    // dev-a opens a game; its id.
    std::string OpenGame(CloudClient& client) {
        auto created = Call(client, "createGame", CreateGame("dev-a"));
        EXPECT_TRUE(created.ok) << created.error;
        return created.result.value_or("");
    }
};

TEST_F(CloudStreamTest, FollowsTheNodeThroughChangesAndAServerRestart) {
    CloudClient a(Options("dev-a", NewTempFolder("quizdor-cloud-sa")));
    const auto gameId = OpenGame(a);
    Recorder recorder;
    auto handle = a.Listen("games/" + gameId, recorder.OnValue(a), recorder.OnError());

    // The opening put: the whole node, with "questions" as a table by position.
    ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return !r.values.empty(); }));
    {
        std::lock_guard lock(recorder.mutex);
        const Value& node = recorder.values.front();
        EXPECT_EQ(node.At("id").AsString(), gameId);
        EXPECT_EQ(node.At("maxPlayers").AsInt(), 2);
        EXPECT_EQ(recorder.PlayersInLast(), 1u);
        // No question is in the node before the match opens it.
        ASSERT_TRUE(node.At("questions").IsTable());
        EXPECT_TRUE(node.At("questions").AsTable().empty());
        EXPECT_EQ(node.At("questionCount").AsInt(), 20);
    }
    EXPECT_TRUE(handle.Connected());

    // The server goes away and comes back on the same address and store.
    const auto port = server_->port();
    server_.reset();
    ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return !r.errors.empty(); }));
    {
        std::lock_guard lock(recorder.mutex);
        EXPECT_NE(recorder.errors.front().find("lost"), std::string::npos)
            << recorder.errors.front();
    }
    server_ = std::make_unique<QuizdorServer>(Store(), port);

    // A change after the restart arrives on the reconnected stream.
    CloudClient b(Options("dev-b", NewTempFolder("quizdor-cloud-sb")));
    auto joined = Call(b, "createGame", CreateGame("dev-b"));
    ASSERT_TRUE(joined.ok) << joined.error;
    EXPECT_EQ(*joined.result, gameId);
    ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.PlayersInLast() == 2; }, 15s));
    std::lock_guard lock(recorder.mutex);
    EXPECT_TRUE(recorder.values.back().At("started").AsBool());
    EXPECT_FALSE(recorder.offWorker.load()) << "a value callback ran off the client's thread";
}

TEST_F(CloudStreamTest, ASilentStreamCountsAsLostAndReconnects) {
    // Keep-alives far apart: only the client's own timeout can notice the silence.
    const auto port = server_->port();
    server_.reset();
    server_ = std::make_unique<QuizdorServer>(Store(), port,
                                              std::vector<std::string>{"--keepalive-ms", "60000"});
    auto o = Options("dev-a", NewTempFolder("quizdor-cloud-si"));
    o.streamIdleTimeout = 300ms;
    CloudClient a(o);
    const auto gameId = OpenGame(a);
    Recorder recorder;
    auto handle = a.Listen("games/" + gameId, recorder.OnValue(a), recorder.OnError());
    ASSERT_TRUE(recorder.WaitFor([](Recorder& r) { return r.errors.size() >= 2; }));
    {
        std::lock_guard lock(recorder.mutex);
        EXPECT_NE(recorder.errors.front().find("no event for 300 ms"), std::string::npos)
            << recorder.errors.front();
    }

    // Still following: a change reaches it on one of its new connections.
    CloudClient b(Options("dev-b", NewTempFolder("quizdor-cloud-sj")));
    ASSERT_TRUE(Call(b, "createGame", CreateGame("dev-b")).ok);
    EXPECT_TRUE(recorder.WaitFor([](Recorder& r) { return r.PlayersInLast() == 2; }));
}

TEST_F(CloudStreamTest, NoCallbackAfterTheListenerIsRemoved) {
    CloudClient a(Options("dev-a", NewTempFolder("quizdor-cloud-ra")));
    const auto gameId = OpenGame(a);
    Recorder kept;
    Recorder removed;
    auto keptHandle = a.Listen("games/" + gameId, kept.OnValue(a), kept.OnError());
    auto removedHandle = a.Listen("games/" + gameId, removed.OnValue(a), removed.OnError());
    ASSERT_TRUE(kept.WaitFor([](Recorder& r) { return !r.values.empty(); }));
    ASSERT_TRUE(removed.WaitFor([](Recorder& r) { return !r.values.empty(); }));

    removedHandle.Remove();
    std::size_t before;
    {
        std::lock_guard lock(removed.mutex);
        before = removed.values.size() + removed.errors.size();
    }
    // A listener may also remove itself from its own callback (once the handle is
    // stored: the handle object itself is not shared between threads).
    ListenerHandle selfRemoving;
    std::atomic<int> selfCalls{0};
    std::promise<void> stored;
    std::promise<void> first;
    auto storedFuture = stored.get_future().share();
    selfRemoving = a.Listen(
        "games/" + gameId,
        [&, storedFuture](const Value&) {
            if (++selfCalls == 1) {
                storedFuture.wait();
                selfRemoving.Remove();
                first.set_value();
            }
        },
        [](const std::string&) {});
    stored.set_value();
    ASSERT_EQ(first.get_future().wait_for(10s), std::future_status::ready);

    CloudClient b(Options("dev-b", NewTempFolder("quizdor-cloud-rb")));
    ASSERT_TRUE(Call(b, "createGame", CreateGame("dev-b")).ok);
    ASSERT_TRUE(kept.WaitFor([](Recorder& r) { return r.PlayersInLast() == 2; }));
    std::this_thread::sleep_for(200ms);
    std::lock_guard lock(removed.mutex);
    EXPECT_EQ(removed.values.size() + removed.errors.size(), before);
    EXPECT_EQ(selfCalls.load(), 1);
}

TEST_F(CloudStreamTest, AnUnknownNodeIsNullAndABadPathIsReportedOnce) {
    CloudClient a(Options("dev-a", NewTempFolder("quizdor-cloud-u")));
    Recorder missing;
    auto h1 = a.Listen("games/AAAAAAAAAAAAAAAAAAAA", missing.OnValue(a), missing.OnError());
    ASSERT_TRUE(missing.WaitFor([](Recorder& r) { return !r.values.empty(); }));
    EXPECT_TRUE(missing.values.front().IsNull());

    Recorder bad;
    auto h2 = a.Listen("games/bad:id", bad.OnValue(a), bad.OnError());
    ASSERT_TRUE(bad.WaitFor([](Recorder& r) { return !r.errors.empty(); }));
    std::this_thread::sleep_for(600ms);  // past a few reconnect delays
    std::lock_guard lock(bad.mutex);
    EXPECT_EQ(bad.errors.size(), 1u);
    EXPECT_TRUE(bad.values.empty());
}

// The server sends each change as a patch of the members that changed; the value a
// listener builds from them must be the one a fresh listener's opening put gives.
TEST_F(CloudStreamTest, PatchesBuildTheValueAFreshReadGives) {
    // A long reveal, so that the only change the clock makes comes when the test waits for it.
    const auto port = server_->port();
    server_.reset();
    server_ = std::make_unique<QuizdorServer>(
        Store(), port,
        std::vector<std::string>{"--reveal-seconds", "4", "--questions-per-game", "2"});
    CloudClient a(Options("dev-a", NewTempFolder("quizdor-cloud-pa")));
    CloudClient b(Options("dev-b", NewTempFolder("quizdor-cloud-pb")));
    auto created = Call(a, "createGame", CreateGame("dev-a", 2));
    ASSERT_TRUE(created.ok) << created.error;
    const auto gameId = *created.result;
    Recorder followed;
    auto handle = a.Listen("games/" + gameId, followed.OnValue(a), followed.OnError());
    ASSERT_TRUE(followed.WaitFor([](Recorder& r) { return !r.values.empty(); }));

    // The fresh reads are a watcher's, whose streams change no player's connection state.
    CloudClient w(Options("dev-w", NewTempFolder("quizdor-cloud-pw")));
    auto expectSameAsFreshRead = [&](const char* after) {
        SCOPED_TRACE(after);
        Recorder fresh;
        auto once = w.Listen("games/" + gameId, fresh.OnValue(w), fresh.OnError());
        ASSERT_TRUE(fresh.WaitFor([](Recorder& r) { return !r.values.empty(); }));
        once.Remove();
        const Value put = fresh.values.front();
        EXPECT_TRUE(followed.WaitFor(
            [&](Recorder& r) { return !r.values.empty() && r.values.back() == put; }, 5s))
            << "followed: " << ToJson(followed.values.back()) << "\nfresh:    " << ToJson(put);
    };
    auto answer = [&](CloudClient& client, const char* player, const char* letter, int emote) {
        auto done = Call(client, "sendAnswer",
                         Value::Table{{"playerId", player},
                                      {"answerLetter", letter},
                                      {"emote", emote},
                                      {"gameId", gameId}});
        EXPECT_TRUE(done.ok) << done.error;
    };

    ASSERT_TRUE(Call(b, "createGame", CreateGame("dev-b")).ok);
    expectSameAsFreshRead("the second player joined and the match started");
    answer(a, "dev-a", "B", 3);  // right
    expectSameAsFreshRead("one answer");
    answer(b, "dev-b", "C", 4);  // wrong
    expectSameAsFreshRead("the answer that closed the question");
    ASSERT_TRUE(followed.WaitFor(
        [](Recorder& r) {
            const Value* current = r.values.back().Find("current");
            return current && current->IsInt() && current->AsInt() == 1;
        },
        10s));
    expectSameAsFreshRead("the next question opened on the server's clock");
    answer(b, "dev-b", "B", 5);
    expectSameAsFreshRead("an answer to the last question");
    answer(a, "dev-a", "A", 6);
    expectSameAsFreshRead("the end of the match, a tie");

    std::lock_guard lock(followed.mutex);
    EXPECT_TRUE(followed.errors.empty()) << followed.errors.front();
    const Value& last = followed.values.back();
    EXPECT_TRUE(last.At("ended").AsBool()) << ToJson(last);
    EXPECT_EQ(last.At("players").At("dev-a").At("score").AsInt(), 1) << ToJson(last);
    EXPECT_EQ(last.At("players").At("dev-b").At("score").AsInt(), 1);
    EXPECT_EQ(last.Find("winner"), nullptr) << "a tie has no winner";
}

}  // namespace
}  // namespace quizdor::net
