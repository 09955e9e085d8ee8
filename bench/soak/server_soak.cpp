// Soaks of quizdor-server with real clients: players answer, listeners hold event
// streams, and the server is killed with kill -9 (--mode kill) or its PostgreSQL is
// stopped and started again (--mode outage). Checked after each fault: every answer a
// client saw accepted is in the store, and every listener, once back, holds the
// game's stored value (no event missed after reconnecting with Last-Event-ID).
#include "tests/server/kit/http_client.h"
#include "tests/server/kit/question_set.h"
#include "tests/server/kit/server_process.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using quizdor::test::HttpClient;
using quizdor::test::ServerProcess;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    std::string server, store, mode = "kill", pgStop, pgStart;
    int rounds = 20, games = 6, listenersPerGame = 2, outageMs = 3000;
    unsigned seed = std::random_device{}();
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Game {
    std::string id;
    std::vector<std::string> players, tokens;
};

// One listener: reads its stream, and when the stream ends reconnects with the last
// id it saw until told to stop.
struct Listener {
    std::string gameId, token;
    std::atomic<bool> stop{false};
    std::atomic<int> reconnects{0}, closedStreams{0};
    std::mutex mutex;
    quizdor::test::FollowedNode node;  // kept across reconnections, as a client keeps it
    std::optional<std::int64_t> lastId;
    std::thread thread;

    void Run(const std::atomic<int>& port) {
        while (!stop) {
            try {
                HttpClient client(static_cast<std::uint16_t>(port.load()), 2s);
                quizdor::test::Headers headers;
                {
                    std::lock_guard lock(mutex);
                    if (lastId) headers.emplace_back("Last-Event-ID", std::to_string(*lastId));
                }
                headers.emplace_back("Authorization", "Bearer " + token);
                auto head =
                    client.OpenStream("/db/games/" + gameId + "?auth=" + token, headers, 2s);
                if (head.status != 200) throw std::runtime_error("stream refused");
                while (!stop) {
                    auto event = client.NextEvent(200ms);
                    if (!event) continue;
                    std::lock_guard lock(mutex);
                    if (!node.Apply(*event)) continue;
                    lastId = event->id;
                }
                return;
            } catch (const std::exception&) {
                ++closedStreams;
                if (stop) return;
                std::this_thread::sleep_for(50ms);
                ++reconnects;
            }
        }
    }
};

quizdor::test::HttpResult Call(std::uint16_t port, const std::string& name,
                               const nlohmann::json& data, const std::string& token,
                               std::chrono::milliseconds timeout = 3s) {
    HttpClient client(port, timeout);
    return client.Request(
        "POST", "/functions/" + name,
        {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}},
        nlohmann::json({{"data", data}}).dump(), timeout);
}

std::vector<Game> MakeGames(std::uint16_t port, const std::string& run, int round, int count) {
    std::vector<Game> games;
    HttpClient client(port, 5s);
    for (int g = 0; g < count; ++g) {
        Game game;
        for (int s = 0; s < 2; ++s) {
            std::string player = "soak-" + run + "-r" + std::to_string(round) + "-g" +
                                 std::to_string(g) + "-p" + std::to_string(s);
            auto r = client.Request("POST", "/auth/device", {{"Content-Type", "application/json"}},
                                    nlohmann::json({{"deviceId", player}}).dump());
            if (r.status != 200) throw std::runtime_error("registering failed: " + r.body);
            game.players.push_back(player);
            game.tokens.push_back(r.json().at("token").get<std::string>());
            const std::string category = "Soak" + std::to_string(round) + "x" + std::to_string(g);
            auto c = Call(port, "createGame",
                          {{"playerId", player},
                           {"playerName", player},
                           {"categoryName", category},
                           {"language", "Romanian"},
                           {"questions", quizdor::test::QuestionSet(20, {"B"}, category)}},
                          game.tokens.back());
            if (c.status != 200) throw std::runtime_error("createGame failed: " + c.body);
            game.id = c.json().at("result").get<std::string>();
        }
        games.push_back(std::move(game));
    }
    return games;
}

nlohmann::json Node(std::uint16_t port, const Game& game) {
    HttpClient client(port, 5s);
    auto r = client.Request("GET", "/db/games/" + game.id + "?auth=" + game.tokens[0],
                            {{"Authorization", "Bearer " + game.tokens[0]}});
    if (r.status != 200) throw std::runtime_error("reading a game failed: " + r.body);
    return r.json();
}

// Starts the server and waits for /healthz; the time it took.
double Start(const Options& o, std::unique_ptr<ServerProcess>& server, int port) {
    auto begin = Clock::now();
    server = std::make_unique<ServerProcess>(
        o.server, std::vector<std::string>{"--listen", "127.0.0.1:" + std::to_string(port),
                                           "--store", o.store, "--keepalive-ms", "300",
                                           "--log-level", "error", "--no-bank"});
    for (;;) {
        try {
            HttpClient client(server->port(), 1s);
            if (client.Request("GET", "/healthz").status == 200) break;
        } catch (const std::exception&) {
        }
        std::this_thread::sleep_for(5ms);
    }
    return Ms(Clock::now() - begin);
}

struct Tally {
    long accepted = 0, lost = 0, listenersChecked = 0, missed = 0;
    std::vector<double> restartMs;
};

// What every listener holds, once back, against the stored games.
void CheckListeners(std::uint16_t port, const std::vector<Game>& games,
                    std::vector<std::unique_ptr<Listener>>& listeners, Tally& t) {
    std::map<std::string, nlohmann::json> stored;
    for (const auto& g : games) stored[g.id] = Node(port, g);
    auto deadline = Clock::now() + 5s;
    for (auto& l : listeners) {
        bool same = false;
        while (!(same = [&] {
            std::lock_guard lock(l->mutex);
            return l->node.value() == stored[l->gameId];
        }()) && Clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        ++t.listenersChecked;
        if (!same) {
            ++t.missed;
            std::cerr << "a listener of " << l->gameId << " does not hold the stored game\n";
        }
    }
}

void CheckAnswers(std::uint16_t port, const std::vector<Game>& games,
                  const std::map<std::string, int>& accepted, Tally& t) {
    for (const auto& g : games) {
        auto node = Node(port, g);
        for (const auto& p : g.players) {
            const int stored = static_cast<int>(node["players"][p]["answers"].size());
            const int acked = accepted.at(p);
            t.accepted += acked;
            if (stored < acked) {
                t.lost += acked - stored;
                std::cerr << p << ": " << acked << " answers accepted, " << stored << " stored\n";
            }
        }
    }
}

std::vector<std::unique_ptr<Listener>> Listen(const std::vector<Game>& games, int perGame,
                                              const std::atomic<int>& port) {
    std::vector<std::unique_ptr<Listener>> listeners;
    for (const auto& g : games) {
        for (int i = 0; i < perGame; ++i) {
            auto l = std::make_unique<Listener>();
            l->gameId = g.id;
            l->token = g.tokens[static_cast<std::size_t>(i) % 2];
            Listener* raw = l.get();
            l->thread = std::thread([raw, &port] { raw->Run(port); });
            listeners.push_back(std::move(l));
        }
    }
    return listeners;
}

void StopListeners(std::vector<std::unique_ptr<Listener>>& listeners) {
    for (auto& l : listeners) l->stop = true;
    for (auto& l : listeners) l->thread.join();
}

int KillSoak(const Options& o) {
    std::mt19937 rng(o.seed);
    std::uniform_int_distribution<int> moment(50, 600);
    std::unique_ptr<ServerProcess> server;
    Start(o, server, 0);
    std::atomic<int> port{server->port()};
    Tally t;
    for (int round = 1; round <= o.rounds; ++round) {
        auto games = MakeGames(static_cast<std::uint16_t>(port.load()), std::to_string(o.seed),
                               round, o.games);
        auto listeners = Listen(games, o.listenersPerGame, port);
        std::this_thread::sleep_for(100ms);
        std::map<std::string, std::atomic<int>> acks;
        for (const auto& g : games)
            for (const auto& p : g.players) acks[p] = 0;
        std::atomic<bool> killed{false};
        std::vector<std::thread> players;
        for (const auto& g : games) {
            for (std::size_t i = 0; i < g.players.size(); ++i) {
                players.emplace_back([&, g, i] {
                    for (int q = 0; q < 20 && !killed; ++q) {
                        try {
                            auto r = Call(static_cast<std::uint16_t>(port.load()), "sendAnswer",
                                          {{"playerId", g.players[i]},
                                           {"answerLetter", "B"},
                                           {"emote", q},
                                           {"gameId", g.id}},
                                          g.tokens[i]);
                            if (r.status != 200) break;
                            ++acks[g.players[i]];
                        } catch (const std::exception&) {
                            break;
                        }
                    }
                });
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(rng)));
        server->Kill9();
        killed = true;
        for (auto& p : players) p.join();
        server.reset();
        t.restartMs.push_back(Start(o, server, port));
        std::map<std::string, int> accepted;
        for (auto& [p, n] : acks) accepted[p] = n.load();
        CheckAnswers(static_cast<std::uint16_t>(port.load()), games, accepted, t);
        CheckListeners(static_cast<std::uint16_t>(port.load()), games, listeners, t);
        StopListeners(listeners);
    }
    std::sort(t.restartMs.begin(), t.restartMs.end());
    std::printf(
        "server kill soak (%s): %d kill -9, %ld answers accepted, %ld lost; %ld listener checks "
        "after reconnecting, %ld missed an event; restart to a served /healthz: median %.0f ms, "
        "max %.0f ms\n",
        o.store.substr(0, o.store.find(':')).c_str(), o.rounds, t.accepted, t.lost,
        t.listenersChecked, t.missed, t.restartMs[t.restartMs.size() / 2], t.restartMs.back());
    return t.lost == 0 && t.missed == 0 ? 0 : 1;
}

int OutageSoak(const Options& o) {
    std::unique_ptr<ServerProcess> server;
    Start(o, server, 0);
    std::atomic<int> port{server->port()};
    auto games =
        MakeGames(static_cast<std::uint16_t>(port.load()), std::to_string(o.seed), 1, o.games);
    auto listeners = Listen(games, o.listenersPerGame, port);
    std::this_thread::sleep_for(200ms);

    std::mutex mutex;
    std::map<std::string, int> accepted;
    std::map<int, int> outageStatuses;
    double slowestInOutage = 0;
    std::atomic<int> phase{0};  // 0 before, 1 database down, 2 database started again
    Clock::time_point restartedAt{}, outageAt{};
    std::optional<double> recoveredAfterMs;
    std::vector<std::thread> players;
    for (const auto& g : games) {
        for (std::size_t i = 0; i < g.players.size(); ++i) {
            accepted[g.players[i]] = 0;
            players.emplace_back([&, g, i] {
                int acked = 0;
                auto end = Clock::now() + std::chrono::milliseconds(o.outageMs) + 12s;
                while (acked < 20 && Clock::now() < end) {
                    const int during = phase.load();
                    auto sent = Clock::now();
                    int status = 0;
                    try {
                        status = Call(static_cast<std::uint16_t>(port.load()), "sendAnswer",
                                      {{"playerId", g.players[i]},
                                       {"answerLetter", "B"},
                                       {"emote", acked},
                                       {"gameId", g.id}},
                                      g.tokens[i], 5s)
                                     .status;
                    } catch (const std::exception&) {
                        status = -1;  // no answer within 5 s
                    }
                    const double took = Ms(Clock::now() - sent);
                    std::lock_guard lock(mutex);
                    if (status == 200) {
                        accepted[g.players[i]] = ++acked;
                        if (during == 2 && phase == 2 && !recoveredAfterMs)
                            recoveredAfterMs = Ms(Clock::now() - restartedAt);
                    }
                    if (during == 1 && phase == 1) {
                        ++outageStatuses[status];
                        slowestInOutage = std::max(slowestInOutage, took);
                        if ((took > 500 || status != 503) && std::getenv("QUIZDOR_SOAK_VERBOSE"))
                            std::fprintf(
                                stderr,
                                "call during the outage: %d after %.0f ms, sent %.0f ms into it\n",
                                status, took, Ms(sent - outageAt));
                    }
                    if (status != 200) std::this_thread::sleep_for(50ms);
                    std::this_thread::sleep_for(100ms);
                }
            });
        }
    }
    std::this_thread::sleep_for(1s);
    if (std::system(o.pgStop.c_str()) != 0) std::cerr << "stopping PostgreSQL failed\n";
    {
        std::lock_guard lock(mutex);
        outageAt = Clock::now();
    }
    phase = 1;
    const int closedBefore = [&] {
        int n = 0;
        for (auto& l : listeners) n += l->closedStreams;
        return n;
    }();
    std::this_thread::sleep_for(std::chrono::milliseconds(o.outageMs));
    int closedDuring = -closedBefore;
    for (auto& l : listeners) closedDuring += l->closedStreams;
    {
        std::lock_guard lock(mutex);
        restartedAt = Clock::now();
    }
    if (std::system(o.pgStart.c_str()) != 0) std::cerr << "starting PostgreSQL failed\n";
    {
        std::lock_guard lock(mutex);
        restartedAt = Clock::now();
        phase = 2;
    }
    for (auto& p : players) p.join();
    Tally t;
    CheckAnswers(static_cast<std::uint16_t>(port.load()), games, accepted, t);
    CheckListeners(static_cast<std::uint16_t>(port.load()), games, listeners, t);
    StopListeners(listeners);
    std::string statuses;
    long calls = 0, within = 0;
    for (auto [status, n] : outageStatuses) {
        statuses += " " + std::to_string(status) + "x" + std::to_string(n);
        calls += n;
        if (status == 503) within += n;
    }
    std::printf(
        "PostgreSQL outage of %d ms under load: %ld calls while it was down, answered:%s (503: "
        "%ld); "
        "slowest %.0f ms; %d of %zu streams closed during it; first accepted answer %.0f ms after "
        "the database was started again; %ld answers accepted, %ld lost; %ld listeners checked, "
        "%ld "
        "missed an event\n",
        o.outageMs, calls, statuses.c_str(), within, slowestInOutage, closedDuring,
        listeners.size(), recoveredAfterMs.value_or(-1), t.accepted, t.lost, t.listenersChecked,
        t.missed);
    const bool ok = t.lost == 0 && t.missed == 0 && within == calls && slowestInOutage <= 1000 &&
                    closedDuring == 0 && recoveredAfterMs.has_value();
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"kill -9 and database outage soaks of quizdor-server"};
    Options o;
    app.add_option("--server", o.server, "the quizdor-server executable")->required();
    app.add_option("--store", o.store, "sqlite:PATH or postgresql://...")->required();
    app.add_option("--mode", o.mode, "kill or outage")->capture_default_str();
    app.add_option("--rounds", o.rounds, "kill -9 rounds")->capture_default_str();
    app.add_option("--games", o.games, "games a round (two players each)")->capture_default_str();
    app.add_option("--listeners", o.listenersPerGame, "event-stream listeners a game")
        ->capture_default_str();
    app.add_option("--outage-ms", o.outageMs, "how long PostgreSQL stays down")
        ->capture_default_str();
    app.add_option("--pg-stop", o.pgStop, "command that stops PostgreSQL (outage mode)");
    app.add_option("--pg-start", o.pgStart, "command that starts PostgreSQL again (outage mode)");
    app.add_option("--seed", o.seed, "seed of the kill moments");
    CLI11_PARSE(app, argc, argv);
    try {
        if (o.mode == "kill") return KillSoak(o);
        if (o.mode == "outage") return OutageSoak(o);
        std::cerr << "unknown mode " << o.mode << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "soak failed: " << e.what() << "\n";
        return 1;
    }
}
