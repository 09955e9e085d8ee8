// Load test of live matches on loopback: M two-player matches run at once against
// one quizdor-server. Every player listens to its match's event stream; on each
// question both answer at once (closed by the answers), one answers (closed by the
// deadline) or nobody does (closed by the deadline), in turn. Reports, for each kind
// of close, the time from the close (the node's "serverTime" in the change that
// closes it) to that change having reached both players: p50, p99 and max.
//
// Client and server share the machine's clock; "serverTime" has millisecond
// resolution, so each figure may read up to 1 ms high.
#include "bench/server/load_common.h"
#include "tests/server/kit/http_client.h"
#include "tests/server/kit/server_process.h"

#include <CLI/CLI.hpp>
#include <boost/asio.hpp>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace asio = boost::asio;
using asio::awaitable;
using quizdor::test::AsyncClient;
using quizdor::test::Headers;
using namespace std::chrono_literals;

using namespace quizdor::bench;

namespace {

struct Options {
    std::string server = QUIZDOR_SERVER_BIN;
    int matches = 1000;
    int questions = 6;
    double questionSeconds = 2;
    double revealSeconds = 1;
    int clientThreads = 4;
    int serverThreads = 2;
    int timeLimitSeconds = 120;
};

double WallMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

std::string AnswerBody(const std::string& playerId, const std::string& gameId, int question) {
    nlohmann::json data = {{"playerId", playerId},
                           {"answerLetter", std::string(1, "ABCD"[question % 4])},
                           {"emote", 0},
                           {"gameId", gameId},
                           {"question", question}};
    return nlohmann::json({{"data", data}}).dump();
}

// How question q closes: 0 both answer, 1 only the first player, 2 nobody.
int CloseKind(int q) {
    return q % 3;
}

struct Results {
    std::mutex mutex;
    std::array<std::vector<double>, 3> latencies;  // by close kind
    int matchesEnded = 0;
    int refused = 0;
    std::string error;

    void Fail(const std::string& what) {
        std::lock_guard lock(mutex);
        if (error.empty()) error = what;
    }
};

struct Match {
    int index = 0;
    std::string id;
    std::array<std::string, 2> players, tokens;
    // Per question: when each player first saw it closed (wall ms), and the close's
    // server time.
    std::vector<std::array<double, 2>> seenClosed;
    std::vector<double> closedAt;
    std::array<std::unique_ptr<AsyncClient>, 2> callers;
    // A caller makes one call at a time: an answer due while one is on its way waits.
    std::array<bool, 2> calling{false, false};
    std::array<int, 2> waiting{-1, -1};
};

struct Bench {
    Options options;
    std::uint16_t port = 0;
    Results results;

    awaitable<void> RegisterPlayers(Match& m) {
        AsyncClient http(co_await asio::this_coro::executor);
        co_await http.Connect(port);
        for (int p = 0; p < 2; ++p) {
            m.players[p] = "m" + std::to_string(m.index) + "p" + std::to_string(p);
            auto reply = co_await http.Request("POST", "/auth/device", JsonHeaders(""),
                                               RegisterBody(m.players[p]));
            if (reply.status != 200) throw std::runtime_error("register: " + reply.body);
            m.tokens[p] = nlohmann::json::parse(reply.body).at("token").get<std::string>();
        }
    }

    awaitable<void> Create(Match& m, int p, int questionCount) {
        AsyncClient http(co_await asio::this_coro::executor);
        co_await http.Connect(port);
        const std::string category = "Meci" + std::to_string(m.index);
        auto reply = co_await http.Request(
            "POST", "/functions/createGame", JsonHeaders(m.tokens[p]),
            CreateGameBody(m.players[p], category, QuestionSet(questionCount, "meci", category)));
        if (reply.status != 200) throw std::runtime_error("createGame: " + reply.body);
        m.id = nlohmann::json::parse(reply.body).at("result").get<std::string>();
    }

    awaitable<void> Answer(Match& m, int p, int question) {
        if (m.calling[p]) {
            m.waiting[p] = question;
            co_return;
        }
        m.calling[p] = true;
        for (int q = question; q >= 0; q = std::exchange(m.waiting[p], -1)) {
            auto body = AnswerBody(m.players[p], m.id, q);
            auto reply = co_await m.callers[p]->Request("POST", "/functions/sendAnswer",
                                                        JsonHeaders(m.tokens[p]), body);
            if (reply.status != 200) {
                std::lock_guard lock(results.mutex);
                ++results.refused;
                if (results.error.empty()) results.error = "sendAnswer: " + reply.body;
            }
        }
        m.calling[p] = false;
    }

    // One player: follows the stream, answers when its turn says so, and notes when
    // each close reached it.
    awaitable<void> Play(Match& m, int p, int* ready) {
        auto ex = co_await asio::this_coro::executor;
        m.callers[p] = std::make_unique<AsyncClient>(ex);
        co_await m.callers[p]->Connect(port);
        AsyncClient stream(ex);
        co_await stream.Connect(port);
        Headers auth;
        auth.emplace_back("Authorization", "Bearer " + m.tokens[p]);
        auto head = co_await stream.OpenStream("/db/games/" + m.id, std::move(auth));
        if (head.status != 200) throw std::runtime_error("stream: " + head.body);
        ++*ready;
        int answeredUpTo = -1;
        quizdor::test::FollowedNode node;
        for (;;) {
            auto event = co_await stream.NextEvent();
            const double receivedMs = WallMs();
            if (!node.Apply(event)) continue;
            const auto& value = node.value();
            if (!value.contains("current")) continue;
            const int q = value["current"].get<int>();
            const bool open = value["open"].get<bool>();
            if (open && q > answeredUpTo) {
                answeredUpTo = q;
                const int kind = CloseKind(q);
                if (kind == 0 || (kind == 1 && p == 0))
                    asio::co_spawn(ex, Answer(m, p, q), [this](std::exception_ptr e) {
                        if (!e) return;
                        try {
                            std::rethrow_exception(e);
                        } catch (const std::exception& x) {
                            results.Fail(std::string("sendAnswer: ") + x.what());
                        }
                    });
            }
            if (!open && m.seenClosed[static_cast<std::size_t>(q)][p] == 0) {
                auto& seen = m.seenClosed[static_cast<std::size_t>(q)];
                seen[p] = receivedMs;
                m.closedAt[static_cast<std::size_t>(q)] = value["serverTime"].get<double>();
                if (seen[0] > 0 && seen[1] > 0) {
                    std::lock_guard lock(results.mutex);
                    results.latencies[CloseKind(q)].push_back(
                        std::max(seen[0], seen[1]) - m.closedAt[static_cast<std::size_t>(q)]);
                }
            }
            if (value.value("ended", false)) {
                if (p == 0) {
                    std::lock_guard lock(results.mutex);
                    ++results.matchesEnded;
                }
                co_return;
            }
        }
    }
};

int Run(const Options& o) {
    auto folder =
        std::filesystem::temp_directory_path() / ("quizdor-match-load-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    quizdor::test::ServerProcess server(
        o.server, {"--listen", "127.0.0.1:0", "--store", "sqlite:" + (folder / "match.db").string(),
                   "--log-level", "warn", "--threads", std::to_string(o.serverThreads),
                   // Every simulated player comes from this one address.
                   "--rate-calls-per-token", "0", "--rate-calls-per-address", "0",
                   "--rate-registrations-per-address", "0", "--rate-create-games-per-token", "0",
                   "--max-connections-per-address", "1000000", "--max-streams-per-address",
                   "1000000", "--question-seconds", std::to_string(o.questionSeconds),
                   "--reveal-seconds", std::to_string(o.revealSeconds), "--no-bank",
                   "--questions-per-game", std::to_string(o.questions)});
    Bench bench;
    bench.options = o;
    bench.port = server.port();
    // The matches are spread over client threads, each match wholly on one of them.
    // The contexts are declared first so that they outlive the matches: the clients
    // of a match close on a live context, and what is left pending goes with it.
    const int threads = std::max(1, o.clientThreads);
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    for (int t = 0; t < threads; ++t) contexts.push_back(std::make_unique<asio::io_context>());
    asio::io_context setup;
    std::vector<Match> matches(static_cast<std::size_t>(o.matches));
    for (int i = 0; i < o.matches; ++i) {
        auto& m = matches[static_cast<std::size_t>(i)];
        m.index = i;
        m.seenClosed.assign(static_cast<std::size_t>(o.questions), {0, 0});
        m.closedAt.assign(static_cast<std::size_t>(o.questions), 0);
    }

    // Set-up on one thread: registrations, the first player's game, the streams.
    RunAll(setup, o.matches, 32,
           [&](int i) { return bench.RegisterPlayers(matches[static_cast<std::size_t>(i)]); });
    RunAll(setup, o.matches, 32, [&](int i) {
        return bench.Create(matches[static_cast<std::size_t>(i)], 0, o.questions);
    });

    std::vector<int> ready(static_cast<std::size_t>(threads), 0);
    auto onDone = [&bench](std::exception_ptr e) {
        if (!e) return;
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            bench.results.Fail(std::string("player: ") + x.what());
        }
    };
    for (int i = 0; i < o.matches; ++i) {
        const auto t = static_cast<std::size_t>(i % threads);
        for (int p = 0; p < 2; ++p)
            asio::co_spawn(*contexts[t],
                           bench.Play(matches[static_cast<std::size_t>(i)], p, &ready[t]), onDone);
    }
    std::vector<std::thread> workers;
    for (auto& c : contexts) workers.emplace_back([&c] { c->run(); });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeLimitSeconds);
    auto readyCount = [&] {
        int n = 0;
        for (int r : ready) n += r;  // read racily: only a progress figure
        return n;
    };
    while (readyCount() < 2 * o.matches && std::chrono::steady_clock::now() < limit &&
           bench.results.error.empty())
        std::this_thread::sleep_for(50ms);

    // Every second player joins at once: the matches start together.
    const auto started = std::chrono::steady_clock::now();
    RunAll(setup, o.matches, 64, [&](int i) {
        return bench.Create(matches[static_cast<std::size_t>(i)], 1, o.questions);
    });
    const double joinSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    for (;;) {
        {
            std::lock_guard lock(bench.results.mutex);
            if (bench.results.matchesEnded >= o.matches || !bench.results.error.empty()) break;
        }
        if (std::chrono::steady_clock::now() > limit) {
            bench.results.Fail("time limit reached");
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    for (auto& c : contexts) c->stop();
    for (auto& w : workers) w.join();
    server.Stop(SIGTERM);
    std::filesystem::remove_all(folder);

    auto& r = bench.results;
    std::printf("matches=%d questions=%d question=%.2fs reveal=%.2fs (all joined within %.2fs)\n",
                o.matches, o.questions, o.questionSeconds, o.revealSeconds, joinSeconds);
    const char* names[] = {"closed by both answers", "closed by the deadline (one answer)",
                           "closed by the deadline (no answer)"};
    std::vector<double> all;
    for (int k = 0; k < 3; ++k) {
        auto& v = r.latencies[static_cast<std::size_t>(k)];
        all.insert(all.end(), v.begin(), v.end());
        std::printf("  %-38s closes=%-6zu p50=%7.2f ms  p99=%7.2f ms  max=%7.2f ms\n", names[k],
                    v.size(), Percentile(v, 0.5), Percentile(v, 0.99), Percentile(v, 1.0));
    }
    std::printf("  %-38s closes=%-6zu p50=%7.2f ms  p99=%7.2f ms  max=%7.2f ms\n", "all",
                all.size(), Percentile(all, 0.5), Percentile(all, 0.99), Percentile(all, 1.0));
    std::printf("  matches ended=%d refused answers=%d\n", r.matchesEnded, r.refused);
    if (!r.error.empty()) std::printf("  first problem: %s\n", r.error.c_str());
    std::fflush(stdout);
    const auto expected =
        static_cast<std::size_t>(o.matches) * static_cast<std::size_t>(o.questions);
    return r.error.empty() && all.size() == expected && r.matchesEnded == o.matches ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    CLI::App app{"quizdor-server-match-load: two-player matches at once, close to reveal"};
    // A later value of an option replaces an earlier one, so scripts can override theirs.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--server", o.server, "the quizdor-server binary")->capture_default_str();
    app.add_option("--matches", o.matches, "matches at once")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--questions", o.questions, "questions a match")
        ->check(CLI::Range(1, 20))
        ->capture_default_str();
    app.add_option("--question-seconds", o.questionSeconds, "time to answer a question")
        ->capture_default_str();
    app.add_option("--reveal-seconds", o.revealSeconds, "pause from a close to the next question")
        ->capture_default_str();
    app.add_option("--client-threads", o.clientThreads, "event loops of the clients")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--server-threads", o.serverThreads, "the server's network threads")
        ->capture_default_str();
    app.add_option("--time-limit", o.timeLimitSeconds, "seconds the run may take")
        ->capture_default_str();
    CLI11_PARSE(app, argc, argv);
    if (o.matches < 1 || o.questions < 1 || o.questions > 20) {
        std::cerr << "quizdor-server-match-load: --matches from 1, --questions from 1 to 20\n";
        return 2;
    }
    // Four descriptors per match on this side (two streams, two callers).
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    try {
        return Run(o);
    } catch (const std::exception& e) {
        std::cerr << "quizdor-server-match-load: " << e.what() << '\n';
        return 1;
    }
}
