// kill -9 at any moment loses no answered call: what a client saw accepted is in
// the store after a restart.
#include "tests/server/server_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quizdor::test {
namespace {

class Durability : public ServerTest {};

TEST_P(Durability, AcceptedCallsSurviveKillNine) {
    constexpr int kGames = 3;
    std::vector<std::string> players, tokens, games;
    for (int g = 0; g < kGames; ++g) {
        for (int s = 0; s < 2; ++s) {
            players.push_back("g" + std::to_string(g) + "p" + std::to_string(s));
            tokens.push_back(api_->RegisterDevice(players.back()));
        }
        auto category = "Cat" + std::to_string(g);
        games.push_back(api_->CreateGame(players[2 * g], tokens[2 * g], category));
        EXPECT_EQ(api_->CreateGame(players[2 * g + 1], tokens[2 * g + 1], category), games.back());
    }

    // Every player answers as fast as it can; the server dies mid-stream.
    std::vector<std::atomic<int>> accepted(players.size());
    std::atomic<bool> killed{false};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < players.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int q = 0; q < 20 && !killed;) {
                try {
                    auto r = api_->AnswerTo(players[i], tokens[i], games[i / 2], "B", q);
                    if (r.status == 409) {
                        // The question has not opened yet (the other player is behind,
                        // or the reveal is on).
                        std::this_thread::sleep_for(2ms);
                        continue;
                    }
                    if (r.status != 200) break;
                    ++accepted[i];
                    ++q;
                } catch (const std::exception&) {
                    break;  // the server went away
                }
            }
        });
    }
    // The kill comes once answers are flowing, however slow the machine is (a loaded
    // sanitizer build can take longer than any fixed pause to accept the first one).
    auto flowing = [&] {
        int n = 0;
        for (auto& a : accepted) n += a.load();
        return n > 0;
    };
    for (int waited = 0; !flowing() && waited < 10000; waited += 5)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(30ms);
    server_->Kill9();
    killed = true;
    for (auto& t : threads) t.join();

    server_ = Start();
    api_->SetPort(server_->port());
    int total = 0;
    for (std::size_t i = 0; i < players.size(); ++i) {
        // The closed questions' letters, plus the open question's answer if given.
        auto node = api_->Node(games[i / 2]);
        const auto& player = node["players"][players[i]];
        int stored = 0;
        for (const auto& letter : player["answers"]) stored += letter.is_null() ? 0 : 1;
        if (node.value("open", false) && player["answered"].get<bool>()) ++stored;
        // A call may have committed without its answer reaching the client, never the reverse.
        EXPECT_GE(stored, accepted[i].load()) << players[i];
        EXPECT_LE(stored, accepted[i].load() + 1) << players[i];
        total += accepted[i].load();
    }
    EXPECT_GT(total, 0) << "the kill came before any answer was accepted";
    // Games, devices and tokens are all still there.
    EXPECT_EQ(api_->Games(tokens[0]).size(), static_cast<std::size_t>(kGames));
    EXPECT_EQ(api_->Call("getGames", nullptr, tokens.back()).status, 200);
}

QUIZDOR_STORE_SUITES(Durability);

}  // namespace
}  // namespace quizdor::test
