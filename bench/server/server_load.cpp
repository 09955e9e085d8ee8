// Load test of quizdor-server on loopback: N event-stream listeners spread over
// games while answers arrive. Reports sendAnswer calls per second, listener events
// per second, the time from sending an accepted sendAnswer to its event at every
// listener (p50/p99/max), the server's resident memory per open stream and its CPU.
//
// Each game has one answer in flight at a time and the next one waits until every
// listener of the game saw the previous change (and, after a question's second
// answer, until the server opened the next question; the pause is set to 0), so every
// answer yields exactly one event per listener and no sample is lost to coalescing.
//
// Two ways to drive the answers:
//  - closed loop (the default): up to --concurrency games are answered at once, each
//    game's next answer as soon as the previous one reached all its listeners;
//  - open loop (--rate R): answer n is due n/R seconds after the start and goes
//    to game n mod games; an answer is sent when due, or as soon as its game allows
//    when that is later (the lag is reported). A rate is held when the answers sent
//    within the time limit reach 97 % of the schedule and the p99 stays under
//    --target-p99. Several rates are tried in turn (the sweep stops at the first rate
//    not held).
//
// --instances 2 --store postgresql://... starts two servers on one database: each
// game's listeners are split over the instances and its answers alternate between
// them, so half the events of every answer travel through the store's notifications.
// --server-cpus pins each server (taskset), --client-cpus this program, and
// --client-threads splits the games over that many event loops.
#include "bench/server/load_common.h"
#include "tests/server/kit/http_client.h"
#include "tests/server/kit/server_process.h"

#include <CLI/CLI.hpp>
#include <boost/asio.hpp>
#include <nlohmann/json.hpp>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using quizdor::test::AsyncClient;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using namespace quizdor::bench;

namespace {

constexpr int kAnswersPerGame = 40;  // 20 questions, two players

struct Options {
    std::string server = QUIZDOR_SERVER_BIN;
    std::vector<int> listeners = {100, 1000, 5000};
    int listenersPerGame = 10;
    int games = 0;  // 0: listeners / listenersPerGame
    int answers = 2000;
    int concurrency = 32;
    int timeLimitSeconds = 20;
    int serverThreads = 2;
    int instances = 1;
    std::string store;                    // empty: a fresh SQLite file a run
    std::vector<std::string> serverCpus;  // taskset lists, one an instance or one for all
    std::string clientCpus;
    int clientThreads = 1;
    std::vector<double> rates;  // empty: closed loop
    double targetP99Ms = 50;
    std::vector<std::string> serverArgs;
    std::string label;
    std::string trace;  // a CSV of every answer, one file a run
};

long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// utime + stime in clock ticks from a /proc/.../stat file.
long CpuTicks(const std::string& statPath) {
    std::ifstream in(statPath);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    // Fields after the command: state is field 3; utime and stime are 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

std::map<std::string, long> ThreadTicks(pid_t pid) {
    std::map<std::string, long> out;
    const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tasks, ec))
        out[entry.path().filename().string()] = CpuTicks((entry.path() / "stat").string());
    return out;
}

std::string SendAnswerBody(const std::string& playerId, int answered, const std::string& gameId) {
    nlohmann::json data = {{"playerId", playerId},
                           {"answerLetter", std::string(1, "ABCD"[answered % 4])},
                           {"emote", answered},
                           {"gameId", gameId}};
    return nlohmann::json({{"data", data}}).dump();
}

std::string TokenOf(const std::string& body) {
    return nlohmann::json::parse(body).at("token").get<std::string>();
}
std::string ResultOf(const std::string& body) {
    return nlohmann::json::parse(body).at("result").get<std::string>();
}

// ---- one run -----------------------------------------------------------------

struct Game {
    int index = 0;  // over all shards
    std::string id;
    std::array<std::string, 2> players;
    std::array<std::string, 2> tokens;
    int answered = 0;           // both players together
    std::int64_t version = 0;   // last accepted
    std::int64_t expected = 0;  // the version the answer in flight will make
    int answerInstance = 0;     // where the answer in flight went
    int listeners = 0;
    int received = 0;  // listeners that saw `version`
    std::map<std::int64_t, Clock::time_point> sentAt;
    std::unique_ptr<asio::steady_timer> fanOutDone;
    // The server opens each next question once both answered, in the closing answer's
    // own change (no reveal pause) or in a change of its own: the answers wait for it.
    std::unique_ptr<asio::steady_timer> opened;
    std::int64_t openedAt = 0;  // the version that opened the current question
};

struct Setup {
    const Options* options = nullptr;
    std::vector<std::uint16_t> ports;  // one an instance
    std::string runTag;                // keeps device ids apart across runs on one database
    int gameCount = 0;
    double rate = 0;  // 0: closed loop
};

// The games of one event loop; nothing here is touched by another thread.
struct Shard {
    asio::io_context ioc;  // first: destroyed last, after everything using it
    const Setup* setup = nullptr;
    std::deque<Game> games;
    std::vector<std::vector<std::unique_ptr<AsyncClient>>> idle;  // answer connections
    std::vector<double> latenciesMs;
    std::vector<double> sameInstanceMs;   // listener on the instance that took the answer
    std::vector<double> otherInstanceMs;  // listener on the other one
    std::vector<double> callMs;           // sendAnswer round trip
    std::vector<double> lagMs;            // open loop: how late after its due time
    struct Call {
        double atMs;  // sent, from the start of the answers
        double callMs;
        double fanOutMs;  // until the game's last listener had it
        int game;
        int answer;
        int instance;
    };
    std::vector<Call> calls;  // for --trace
    int listenersReady = 0;
    int listenersWanted = 0;
    int accepted = 0;
    int refused = 0;
    int scheduled = 0;  // open loop: answers due before the deadline
    int started = 0;
    int budget = 0;
    Clock::time_point start;
    Clock::time_point deadline;
    std::deque<Game*> queue;  // closed loop: games with answers left
    std::string error;

    int instances() const { return static_cast<int>(setup->ports.size()); }

    void Fail(const std::string& what) {
        if (error.empty()) error = what;
    }

    awaitable<void> SetUpGame(Game& game) {
        auto ex = co_await asio::this_coro::executor;
        AsyncClient http(ex);
        co_await http.Connect(setup->ports[static_cast<std::size_t>(game.index % instances())]);
        const std::string tag = setup->runTag + "g" + std::to_string(game.index);
        auto questions = QuestionSet(20, "încărcare", "Bench" + tag);
        for (int p = 0; p < 2; ++p) {
            game.players[p] = "bench" + tag + "p" + std::to_string(p);
            auto reply = co_await http.Request("POST", "/auth/device", JsonHeaders(""),
                                               RegisterBody(game.players[p]));
            if (reply.status != 200) throw std::runtime_error("register: " + reply.body);
            game.tokens[p] = TokenOf(reply.body);
        }
        for (int p = 0; p < 2; ++p) {
            auto reply =
                co_await http.Request("POST", "/functions/createGame", JsonHeaders(game.tokens[p]),
                                      CreateGameBody(game.players[p], "Bench" + tag, questions));
            if (reply.status != 200) throw std::runtime_error("createGame: " + reply.body);
            game.id = ResultOf(reply.body);
        }
    }

    awaitable<void> Listen(Game& game, int instance) {
        auto ex = co_await asio::this_coro::executor;
        AsyncClient stream(ex);
        co_await stream.Connect(setup->ports[static_cast<std::size_t>(instance)]);
        quizdor::test::Headers auth;
        auth.emplace_back("Authorization", "Bearer " + game.tokens[0]);
        auto head = co_await stream.OpenStream("/db/games/" + game.id, std::move(auth));
        if (head.status != 200)
            throw std::runtime_error("stream answered " + std::to_string(head.status));
        bool first = true;
        std::int64_t seen = 0;  // the newest version this listener got
        for (;;) {
            auto event = co_await stream.NextEvent();
            auto now = Clock::now();
            if ((event.event != "put" && event.event != "patch") || !event.id) continue;
            const std::int64_t version = *event.id;
            if (first) {
                first = false;
                seen = version;
                game.version = std::max(game.version, version);
                ++listenersReady;
                continue;
            }
            // A burst of changes may fold into its newest value: a later version
            // carries the awaited one too.
            const std::int64_t expected = game.expected;
            if (expected > seen && version >= expected) {
                if (auto sent = game.sentAt.find(expected); sent != game.sentAt.end()) {
                    const double ms =
                        std::chrono::duration<double, std::milli>(now - sent->second).count();
                    latenciesMs.push_back(ms);
                    if (instances() > 1)
                        (instance == game.answerInstance ? sameInstanceMs : otherInstanceMs)
                            .push_back(ms);
                }
                if (++game.received == game.listeners && game.fanOutDone) game.fanOutDone->cancel();
            }
            seen = std::max(seen, version);
            // A change that moves "current" opened the next question.
            const bool opening = event.data.find("\"current\":") != std::string::npos;
            if (opening && version > game.openedAt) {
                game.openedAt = version;
                if (game.opened) game.opened->cancel();
            }
            if (version > game.version && !game.sentAt.contains(version)) {
                game.version = version;  // the next question opened in a change of its own
                if (game.opened) game.opened->cancel();
            }
        }
    }

    awaitable<std::unique_ptr<AsyncClient>> Borrow(int instance) {
        auto& pool = idle[static_cast<std::size_t>(instance)];
        if (!pool.empty()) {
            auto client = std::move(pool.back());
            pool.pop_back();
            co_return client;
        }
        auto client = std::make_unique<AsyncClient>(co_await asio::this_coro::executor);
        co_await client->Connect(setup->ports[static_cast<std::size_t>(instance)]);
        co_return client;
    }

    // Sends the game's next answer and waits until every listener of the game saw
    // it; false when it was refused.
    awaitable<bool> AnswerNext(Game& game) {
        auto ex = co_await asio::this_coro::executor;
        int seat = game.answered % 2;
        if (seat == 0 && game.answered > 0 && game.version == game.expected &&
            game.openedAt < game.expected) {
            game.opened = std::make_unique<asio::steady_timer>(ex, 10s);
            co_await game.opened->async_wait(asio::as_tuple(use_awaitable));
            game.opened.reset();
        }
        std::string body = SendAnswerBody(game.players[seat], game.answered, game.id);
        const int instance = (game.index + game.answered) % instances();
        auto client = co_await Borrow(instance);
        const auto next = game.version + 1;
        game.received = 0;
        game.expected = next;
        game.answerInstance = instance;
        const auto sent = Clock::now();
        game.sentAt[next] = sent;
        game.fanOutDone = std::make_unique<asio::steady_timer>(ex, 10s);
        auto reply = co_await client->Request("POST", "/functions/sendAnswer",
                                              JsonHeaders(game.tokens[seat]), body);
        const double roundTrip =
            std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        callMs.push_back(roundTrip);
        idle[static_cast<std::size_t>(instance)].push_back(std::move(client));
        if (reply.status != 200) {
            ++refused;
            Fail("sendAnswer answered " + std::to_string(reply.status) + ": " + reply.body);
            co_return false;
        }
        ++accepted;
        game.version = std::max(game.version, next);
        ++game.answered;
        // Wait until every listener of the game saw this change.
        if (game.received < game.listeners) {
            co_await game.fanOutDone->async_wait(asio::as_tuple(use_awaitable));
        }
        if (game.received < game.listeners) {
            Fail("a listener of " + game.id + " missed version " + std::to_string(next));
        }
        game.fanOutDone.reset();
        if (!setup->options->trace.empty()) {
            using Ms = std::chrono::duration<double, std::milli>;
            calls.push_back({Ms(sent - start).count(), roundTrip, Ms(Clock::now() - sent).count(),
                             game.index, game.answered - 1, instance});
        }
        co_return true;
    }

    awaitable<void> AnswerLoop() {
        while (!queue.empty() && started < budget && Clock::now() < deadline) {
            ++started;
            Game* game = queue.front();
            queue.pop_front();
            if (co_await AnswerNext(*game) && game->answered < kAnswersPerGame)
                queue.push_back(game);
        }
    }

    // Open loop: the game's answers at their due times (see the top of the file).
    awaitable<void> AnswerOnSchedule(Game& game) {
        auto ex = co_await asio::this_coro::executor;
        asio::steady_timer timer(ex);
        for (int k = game.answered; k < kAnswersPerGame; ++k) {
            const double dueSeconds =
                static_cast<double>(k * setup->gameCount + game.index) / setup->rate;
            const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(dueSeconds));
            if (due >= deadline) break;
            ++scheduled;
            if (Clock::now() < due) {
                timer.expires_at(due);
                co_await timer.async_wait(asio::as_tuple(use_awaitable));
            }
            const auto now = Clock::now();
            if (now >= deadline) break;  // fell behind: the rest is not sent
            lagMs.push_back(std::chrono::duration<double, std::milli>(now - due).count());
            if (!co_await AnswerNext(game)) break;
        }
    }
};

// Runs `f` on every shard, each on a thread of its own when there are several.
template <typename F>
void EachShard(std::vector<std::unique_ptr<Shard>>& shards, F f) {
    if (shards.size() == 1) {
        f(*shards.front());
        return;
    }
    std::vector<std::thread> threads;
    std::vector<std::exception_ptr> failures(shards.size());
    for (std::size_t s = 0; s < shards.size(); ++s) {
        threads.emplace_back([&, s] {
            try {
                f(*shards[s]);
            } catch (...) {
                failures[s] = std::current_exception();
            }
        });
    }
    for (auto& t : threads) t.join();
    for (auto& e : failures)
        if (e) std::rethrow_exception(e);
}

template <typename T>
void Append(std::vector<T>& to, const std::vector<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

std::string DescribeSetup(const Options& o) {
    std::string store = o.store.empty() ? "SQLite" : o.store.substr(0, o.store.find(':'));
    if (store == "postgresql" || store == "postgres") store = "PostgreSQL";
    std::string text = store + ", " + std::to_string(o.instances) +
                       (o.instances == 1 ? " instance" : " instances");
    if (!o.serverCpus.empty()) {
        text += ", server CPUs ";
        for (std::size_t i = 0; i < o.serverCpus.size(); ++i)
            text += (i ? " + " : "") + o.serverCpus[i];
        if (o.instances > 1 && o.serverCpus.size() == 1) text += " (shared)";
    }
    return text;
}

struct Row {
    std::string setup;
    int listeners = 0;
    std::string mode;
    double answersPerSecond = 0;
    double eventsPerSecond = 0;
    double p50 = 0, p99 = 0, max = 0;
    double kibPerStream = 0;        // streams open, before the answers
    double kibPerStreamLoaded = 0;  // after them
    long growthKiB = 0;
    std::string serverCpu;
    bool held = true;
};

std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        auto candidate = std::filesystem::path(dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    throw std::runtime_error(name + " not found on PATH (util-linux)");
}

Row RunOnce(const Options& o, int listeners, double rate, int runNumber) {
    auto folder =
        std::filesystem::temp_directory_path() / ("quizdor-load-" + std::to_string(getpid()));
    if (o.store.empty()) std::filesystem::create_directories(folder);
    const std::string store =
        o.store.empty()
            ? "sqlite:" + (folder / ("load-" + std::to_string(runNumber) + ".db")).string()
            : o.store;
    const int gameCount = o.games > 0 ? o.games : std::max(1, listeners / o.listenersPerGame);
    // Streams and answer connections of one instance, with room to spare.
    const int perInstance = (listeners + o.instances - 1) / o.instances;
    const int connectionCap = perInstance + std::max(o.concurrency, gameCount) + 256;

    std::vector<std::unique_ptr<quizdor::test::ServerProcess>> servers;
    Setup setup;
    setup.options = &o;
    setup.gameCount = gameCount;
    setup.rate = rate;
    setup.runTag = std::to_string(getpid()) + "r" + std::to_string(runNumber);
    for (int i = 0; i < o.instances; ++i) {
        std::vector<std::string> args = {
            "--listen", "127.0.0.1:0", "--store", store, "--log-level", "warn", "--threads",
            std::to_string(o.serverThreads),
            // Every simulated player comes from this one address and token set.
            "--rate-calls-per-token", "0", "--rate-calls-per-address", "0",
            "--rate-registrations-per-address", "0", "--rate-create-games-per-token", "0",
            "--reveal-seconds", "0", "--question-seconds", "3600", "--no-bank", "--max-connections",
            std::to_string(connectionCap), "--max-streams", std::to_string(perInstance + 64),
            "--max-connections-per-address", std::to_string(connectionCap),
            "--max-streams-per-address", std::to_string(perInstance + 64),
            // The listeners of a game share its first player's token.
            "--max-streams-per-token", std::to_string(perInstance + 64)};
        Append(args, o.serverArgs);
        std::string binary = o.server;
        if (!o.serverCpus.empty()) {
            const auto& cpus = o.serverCpus[static_cast<std::size_t>(i) % o.serverCpus.size()];
            args.insert(args.begin(), {"-c", cpus, o.server});
            binary = FindOnPath("taskset");
        }
        servers.push_back(std::make_unique<quizdor::test::ServerProcess>(binary, args));
        setup.ports.push_back(servers.back()->port());
    }

    const int shardCount = std::clamp(o.clientThreads, 1, gameCount);
    std::vector<std::unique_ptr<Shard>> shards;
    for (int s = 0; s < shardCount; ++s) {
        shards.push_back(std::make_unique<Shard>());
        shards.back()->setup = &setup;
        shards.back()->idle.resize(static_cast<std::size_t>(o.instances));
    }
    for (int g = 0; g < gameCount; ++g) {
        auto& shard = *shards[static_cast<std::size_t>(g % shardCount)];
        shard.games.emplace_back().index = g;
    }
    // Listener i watches game i mod games; the listeners of one game are split over
    // the instances.
    for (int i = 0; i < listeners; ++i) {
        const int g = i % gameCount;
        auto& shard = *shards[static_cast<std::size_t>(g % shardCount)];
        ++shard.games[static_cast<std::size_t>(g / shardCount)].listeners;
        ++shard.listenersWanted;
    }

    EachShard(shards, [&](Shard& s) {
        RunAll(s.ioc, static_cast<int>(s.games.size()), std::max(1, 16 / shardCount),
               [&](int k) { return s.SetUpGame(s.games[static_cast<std::size_t>(k)]); });
    });
    std::vector<long> rssBefore;
    for (auto& server : servers) rssBefore.push_back(ResidentKiB(server->pid()));

    const auto openStart = Clock::now();
    EachShard(shards, [&](Shard& s) {
        // Opened a batch at a time, so the server's accept queue never overflows.
        int spawned = 0;
        auto openDeadline = Clock::now() + 60s;
        s.ioc.restart();
        for (auto& game : s.games) {
            for (int l = 0; l < game.listeners; ++l) {
                const int instance = l % o.instances;
                asio::co_spawn(s.ioc, s.Listen(game, instance), [&s](std::exception_ptr e) {
                    if (!e) return;
                    try {
                        std::rethrow_exception(e);
                    } catch (const std::exception& x) {
                        s.Fail(std::string("listener: ") + x.what());
                    }
                });
                ++spawned;
                while (spawned - s.listenersReady >= 256 && Clock::now() < openDeadline &&
                       s.error.empty())
                    s.ioc.run_one_for(100ms);
            }
        }
        while (s.listenersReady < s.listenersWanted && Clock::now() < openDeadline &&
               s.error.empty())
            s.ioc.run_one_for(100ms);
    });
    const double openSeconds = std::chrono::duration<double>(Clock::now() - openStart).count();
    int ready = 0;
    for (auto& s : shards) ready += s->listenersReady;
    if (ready < listeners) {
        std::string error;
        for (auto& s : shards)
            if (error.empty()) error = s->error;
        std::cerr << "only " << ready << " of " << listeners << " streams opened: " << error
                  << '\n';
    }
    std::this_thread::sleep_for(200ms);
    long rssGrowth = 0;
    for (std::size_t i = 0; i < servers.size(); ++i)
        rssGrowth += ResidentKiB(servers[i]->pid()) - rssBefore[i];

    std::vector<long> cpuBefore;
    std::vector<std::map<std::string, long>> threadsBefore;
    for (auto& server : servers) {
        cpuBefore.push_back(CpuTicks("/proc/" + std::to_string(server->pid()) + "/stat"));
        threadsBefore.push_back(ThreadTicks(server->pid()));
    }
    rusage clientBefore{};
    getrusage(RUSAGE_SELF, &clientBefore);

    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(o.timeLimitSeconds);
    const int budget = std::min(o.answers, kAnswersPerGame * gameCount);
    EachShard(shards, [&](Shard& s) {
        s.start = start;
        s.deadline = deadline;
        const int games = static_cast<int>(s.games.size());
        if (rate > 0) {
            RunAll(s.ioc, games, games,
                   [&](int k) { return s.AnswerOnSchedule(s.games[static_cast<std::size_t>(k)]); });
        } else {
            for (auto& game : s.games) s.queue.push_back(&game);
            s.budget = budget * games / gameCount;
            const int loops = std::max(1, std::min(o.concurrency / shardCount, games));
            RunAll(s.ioc, loops, loops, [&](int) { return s.AnswerLoop(); });
        }
    });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    rusage clientAfter{};
    getrusage(RUSAGE_SELF, &clientAfter);
    long rssGrowthLoaded = 0;  // with the answers' events having gone through
    for (std::size_t i = 0; i < servers.size(); ++i)
        rssGrowthLoaded += ResidentKiB(servers[i]->pid()) - rssBefore[i];
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::vector<double> serverCpu;
    std::vector<std::vector<double>> busiestThreads;
    for (std::size_t i = 0; i < servers.size(); ++i) {
        const auto pid = servers[i]->pid();
        const long used = CpuTicks("/proc/" + std::to_string(pid) + "/stat") - cpuBefore[i];
        serverCpu.push_back(100.0 * static_cast<double>(used) / ticks / seconds);
        std::vector<double> threads;
        for (const auto& [tid, now] : ThreadTicks(pid)) {
            const auto before = threadsBefore[i].find(tid);
            const long delta = now - (before == threadsBefore[i].end() ? 0 : before->second);
            if (delta > 0) threads.push_back(100.0 * static_cast<double>(delta) / ticks / seconds);
        }
        std::sort(threads.rbegin(), threads.rend());
        busiestThreads.push_back(std::move(threads));
    }
    auto tvSeconds = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
    };
    const double clientCpu = 100.0 *
                             (tvSeconds(clientAfter.ru_utime) + tvSeconds(clientAfter.ru_stime) -
                              tvSeconds(clientBefore.ru_utime) - tvSeconds(clientBefore.ru_stime)) /
                             seconds;

    for (auto& server : servers) server->Stop(SIGTERM);
    for (auto& s : shards) s->ioc.stop();
    std::filesystem::remove_all(folder);

    std::vector<double> latencies, same, other, calls, lag;
    int accepted = 0, refused = 0, scheduled = 0;
    std::string error;
    for (auto& s : shards) {
        Append(latencies, s->latenciesMs);
        Append(same, s->sameInstanceMs);
        Append(other, s->otherInstanceMs);
        Append(calls, s->callMs);
        Append(lag, s->lagMs);
        accepted += s->accepted;
        refused += s->refused;
        scheduled += s->scheduled;
        if (error.empty()) error = s->error;
    }

    if (!o.trace.empty()) {
        const auto path = o.trace + "-" + std::to_string(runNumber) + ".csv";
        std::ofstream out(path);
        out << "sent_ms,call_ms,fan_out_ms,game,answer,instance\n";
        for (auto& s : shards)
            for (const auto& c : s->calls)
                out << c.atMs << ',' << c.callMs << ',' << c.fanOutMs << ',' << c.game << ','
                    << c.answer << ',' << c.instance << '\n';
        std::printf("  every answer: %s\n", path.c_str());
    }

    Row row;
    row.setup = o.label.empty() ? DescribeSetup(o) : o.label;
    row.listeners = listeners;
    // The open loop's rate is over the span of its schedule (the time limit, or less when
    // the games run out of questions first): answers not sent by then count as missed.
    const double measured = rate > 0 ? std::min(static_cast<double>(o.timeLimitSeconds),
                                                kAnswersPerGame * gameCount / rate)
                                     : seconds;
    row.answersPerSecond = accepted / measured;
    row.eventsPerSecond = static_cast<double>(latencies.size()) / measured;
    row.p50 = Percentile(latencies, 0.50);
    row.p99 = Percentile(latencies, 0.99);
    row.max = Percentile(latencies, 1.0);
    row.kibPerStream = static_cast<double>(rssGrowth) / listeners;
    row.growthKiB = rssGrowth;
    row.kibPerStreamLoaded = static_cast<double>(rssGrowthLoaded) / listeners;
    for (std::size_t i = 0; i < serverCpu.size(); ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%s%.0f %%", i ? " + " : "", serverCpu[i]);
        row.serverCpu += text;
    }
    char mode[64];
    if (rate > 0)
        std::snprintf(mode, sizeof mode, "open loop, %.0f/s", rate);
    else
        std::snprintf(mode, sizeof mode, "closed loop, %d in flight", o.concurrency);
    row.mode = mode;

    std::printf(
        "N=%-5d games=%-4d %s: answers=%d (refused %d) answers/s=%.0f events/s=%.0f  "
        "p50=%.2f ms  p99=%.2f ms  max=%.2f ms  memory/stream=%.1f KiB (%.1f KiB after the "
        "answers)\n",
        listeners, gameCount, row.mode.c_str(), accepted, refused, row.answersPerSecond,
        row.eventsPerSecond, row.p50, row.p99, row.max, row.kibPerStream, row.kibPerStreamLoaded);
    std::printf("  streams opened in %.1f s; sendAnswer round trip p50=%.2f ms p99=%.2f ms",
                openSeconds, Percentile(calls, 0.5), Percentile(calls, 0.99));
    if (o.instances > 1)
        std::printf("; listener on the answering instance p99=%.2f ms, on the other p99=%.2f ms",
                    Percentile(same, 0.99), Percentile(other, 0.99));
    std::printf("\n");
    if (rate > 0) {
        std::printf(
            "  scheduled %d, accepted %d (%.1f %%); lag behind schedule p50=%.2f ms p99=%.2f ms\n",
            scheduled, accepted, scheduled ? 100.0 * accepted / scheduled : 0.0,
            Percentile(lag, 0.5), Percentile(lag, 0.99));
        row.held = accepted >= 0.97 * scheduled && scheduled > 0;
    }
    row.held = row.held && row.p99 <= o.targetP99Ms && error.empty();
    for (std::size_t i = 0; i < serverCpu.size(); ++i) {
        std::printf("  server %zu CPU %.0f %% of a core; busiest threads:", i, serverCpu[i]);
        for (std::size_t t = 0; t < std::min<std::size_t>(6, busiestThreads[i].size()); ++t)
            std::printf(" %.0f%%", busiestThreads[i][t]);
        std::printf(" (of %zu)\n", busiestThreads[i].size());
    }
    std::string loadAverage;
    std::getline(std::ifstream("/proc/loadavg") >> std::ws, loadAverage);
    std::printf("  load generator CPU %.0f %% (%d event loop%s); load average %s\n", clientCpu,
                shardCount, shardCount == 1 ? "" : "s", loadAverage.c_str());
    if (!error.empty()) std::printf("  first problem: %s\n", error.c_str());
    std::fflush(stdout);
    if (accepted == 0 || !error.empty())
        throw std::runtime_error("the run did not complete cleanly");
    return row;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, separator);) out.push_back(item);
    return out;
}

void PinThisProcess(const std::string& list) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const auto& item : Split(list, ',')) {
        auto dash = item.find('-');
        const int first = std::stoi(item.substr(0, dash));
        const int last = dash == std::string::npos ? first : std::stoi(item.substr(dash + 1));
        for (int c = first; c <= last; ++c) CPU_SET(c, &set);
    }
    if (sched_setaffinity(0, sizeof set, &set) != 0)
        throw std::runtime_error("cannot pin the load generator to CPUs " + list);
}

void PrintTable(const std::vector<Row>& rows) {
    std::printf(
        "\n| setup | listeners | answers | answers/s | events/s | p50 | p99 | max | RSS/stream "
        "(idle, loaded) | server CPU |\n|---|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& r : rows) {
        std::printf(
            "| %s | %d | %s%s | %.0f | %.0f | %.1f ms | %.1f ms | %.1f ms | %.1f, %.1f KiB | %s "
            "|\n",
            r.setup.c_str(), r.listeners, r.mode.c_str(), r.held ? "" : " (not held)",
            r.answersPerSecond, r.eventsPerSecond, r.p50, r.p99, r.max, r.kibPerStream,
            r.kibPerStreamLoaded, r.serverCpu.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    CLI::App app{"quizdor-server-load: event-stream listeners over games while answers arrive"};
    // A later value of an option replaces an earlier one, so scripts can override theirs.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--server", o.server, "the quizdor-server binary")->capture_default_str();
    // Lists are read as text, so that a list given again replaces the earlier one.
    std::string listeners = "100,1000,5000";
    std::string serverCpus;
    std::string rates;
    app.add_option("--listeners", listeners, "listener counts, one run each")
        ->capture_default_str();
    app.add_option("--per-game", o.listenersPerGame, "listeners a game")->capture_default_str();
    app.add_option("--games", o.games, "games (instead of listeners / per-game)");
    app.add_option("--answers", o.answers, "answers in the closed loop")->capture_default_str();
    app.add_option("--concurrency", o.concurrency, "answers in flight in the closed loop")
        ->capture_default_str();
    app.add_option("--time-limit", o.timeLimitSeconds, "seconds a run may take")
        ->capture_default_str();
    app.add_option("--server-threads", o.serverThreads, "the server's network threads")
        ->capture_default_str();
    app.add_option("--instances", o.instances, "servers sharing one PostgreSQL store")
        ->capture_default_str();
    app.add_option("--store", o.store, "postgresql://... (default: a fresh SQLite file a run)");
    app.add_option("--server-cpus", serverCpus,
                   "taskset lists, one for all instances or one an instance (0,1:2,3)");
    app.add_option("--client-cpus", o.clientCpus, "CPUs of the load generator (4-11)");
    app.add_option("--client-threads", o.clientThreads, "event loops of the load generator")
        ->capture_default_str();
    app.add_option("--rate", rates, "open-loop answers/s, tried in order (default: closed loop)");
    app.add_option("--target-p99", o.targetP99Ms, "the p99 in ms a held rate stays within")
        ->capture_default_str();
    app.add_option("--server-arg", o.serverArgs,
                   "one more argument for the server (--server-arg=--flag for one that starts "
                   "with a dash)")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--label", o.label, "the setup's name in the table");
    app.add_option("--trace", o.trace, "a CSV of every answer, one file a run");
    CLI11_PARSE(app, argc, argv);
    try {
        o.listeners.clear();
        for (const auto& n : Split(listeners, ',')) o.listeners.push_back(std::stoi(n));
        o.serverCpus = serverCpus.empty() ? std::vector<std::string>{} : Split(serverCpus, ':');
        for (const auto& r : Split(rates, ',')) o.rates.push_back(std::stod(r));
        if (o.instances < 1 || o.listenersPerGame < 1 || o.clientThreads < 1)
            throw std::runtime_error("--instances, --per-game and --client-threads start at 1");
        // Instances meet only through a shared database and its notifications.
        if (o.instances > 1 && o.store.rfind("postgres", 0) != 0)
            throw std::runtime_error("--instances above 1 needs --store postgresql://...");
        if (!o.clientCpus.empty()) PinThisProcess(o.clientCpus);
    } catch (const std::exception& e) {
        std::cerr << "quizdor-server-load: " << e.what() << '\n';
        return 2;
    }
    // One descriptor per listener on this side too.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::vector<Row> rows;
    try {
        int run = 0;
        for (int n : o.listeners) {
            if (o.rates.empty()) {
                rows.push_back(RunOnce(o, n, 0, run++));
                continue;
            }
            std::optional<Row> best;
            for (double rate : o.rates) {
                rows.push_back(RunOnce(o, n, rate, run++));
                if (!rows.back().held) break;
                best = rows.back();
            }
            if (best)
                std::printf(
                    "N=%d: highest rate held (p99 <= %.0f ms): %.0f answers/s, %.0f events/s\n", n,
                    o.targetP99Ms, best->answersPerSecond, best->eventsPerSecond);
            else
                std::printf("N=%d: no rate tried was held\n", n);
        }
    } catch (const std::exception& e) {
        PrintTable(rows);
        std::cerr << "quizdor-server-load: " << e.what() << '\n';
        return 1;
    }
    // With the games fixed, what more listeners add is the cost of their streams alone
    // (the games' snapshots and the store's caches stay the same).
    if (rows.size() >= 2 && o.games > 0 && rows.back().listeners != rows.front().listeners) {
        const auto& a = rows.front();
        const auto& b = rows.back();
        std::printf("memory per added stream, %d to %d listeners on %d games: %.1f KiB\n",
                    a.listeners, b.listeners, o.games,
                    static_cast<double>(b.growthKiB - a.growthKiB) / (b.listeners - a.listeners));
    }
    PrintTable(rows);
    return 0;
}
