// Two game processes (headless, automation mode) play whole matches against one
// quizdor-server on loopback. Each dumps, at the end, when each question reached its
// screen (stamped in the frame that applies the node and draws it) and when its count
// changed second; the figures:
//   - draw delay: from the server opening a question (its "openedAt") to it being drawn,
//     per client, p50 / p99 / max over questions 1..N-1 of both clients (question 0 opens
//     while the second player's screen is still loading, so it is left out);
//   - countdown agreement: per question and shown second, the two clients' moments of
//     change apart, and each client's moment against the server's (deadline - s).
// usage: quizdor_match_draw_bench [matches] (default 2; about 100 s each)
#include "tests/server/kit/server_process.h"

#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string RunGame(const std::string& home, const std::string& profile, const std::string& url,
                    const std::string& script) {
    const std::string dir = home + "/" + profile;
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/script.txt") << script;
    const std::string cmd = "XDG_DATA_HOME='" + home + "' '" QUIZDOR_BIN "' --headless --data '" +
                            std::string(QUIZDOR_SOURCE_DATA) + "' --profile " + profile +
                            " --server-url " + url + " --script '" + dir + "/script.txt' > '" +
                            dir + "/out.txt' 2> '" + dir + "/err.txt'";
    if (std::system(cmd.c_str()) != 0) return "";
    std::ifstream in(dir + "/out.txt");
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    return v[std::min(at, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    const int matches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    const std::string home =
        std::filesystem::temp_directory_path() / ("quizdor-match-draw-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    quizdor::test::ServerProcess server(QUIZDOR_SERVER_BIN, {"--listen",
                                                             "127.0.0.1:0",
                                                             "--store",
                                                             "sqlite:" + home + "/server.db",
                                                             "--log-level",
                                                             "warn",
                                                             "--bank",
                                                             QUIZDOR_SOURCE_DATA "/questions",
                                                             "--question-seconds",
                                                             "3",
                                                             "--reveal-seconds",
                                                             "0.5",
                                                             "--rate-calls-per-token",
                                                             "0",
                                                             "--rate-calls-per-address",
                                                             "0",
                                                             "--rate-registrations-per-address",
                                                             "0",
                                                             "--rate-create-games-per-token",
                                                             "0"});
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port());

    std::vector<double> delays, pairGaps, serverGaps;
    for (int m = 0; m < matches; ++m) {
        // Each match in a category of its own, so the two players pair with each other.
        const char* categories[] = {"Istorie", "Geografie", "Sport", "Film", "Muzică"};
        const std::string category = categories[m % 5];
        const std::string start =
            "tap AcceptGDPR\npref androidOnlineScreenInterstitial int 0\nscene LobbyScene\n"
            "settle 10\nselect CategoryPicker " +
            category + "\n";
        // Nobody answers: every question runs its whole 3 s (and the 1 s grace), so each
        // count turns 2, 1, 0 on both screens. 20 questions of 4.5 s.
        const std::string play = "sleep 96\ndump\nquit\n";
        const std::string a = "m" + std::to_string(m) + "a", b = "m" + std::to_string(m) + "b";
        auto first = std::async(std::launch::async, [&] {
            return RunGame(home, a, url,
                           start + "type labelNickname A\ntap CreateGame\nsettle 10\n" + play);
        });
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const std::string second = RunGame(
            home, b, url, start + "type labelNickname B\ntap CreateGame\nsettle 10\n" + play);
        const std::string firstDump = first.get();
        std::map<std::pair<int, int>, std::vector<std::int64_t>> turns;  // (question, shown)
        std::map<std::pair<int, int>, std::int64_t> exact;
        int clients = 0;
        for (const std::string* dump : {&firstDump, &second}) {
            auto d = nlohmann::json::parse(*dump, nullptr, false);
            if (d.is_discarded() || !d.contains("online")) {
                std::cerr << "match " << m << ": a client gave no dump\n";
                return 1;
            }
            ++clients;
            const auto& t = d["online"]["timeline"];
            for (const auto& r : t["drawn"])
                if (r[0].get<int>() > 0)
                    delays.push_back(
                        static_cast<double>(r[2].get<std::int64_t>() - r[1].get<std::int64_t>()));
            for (const auto& r : t["turns"]) {
                const std::pair<int, int> key{r[0].get<int>(), r[1].get<int>()};
                // The first count a screen shows is no change; only later turns count.
                turns[key].push_back(r[2].get<std::int64_t>());
                exact[key] = r[3].get<std::int64_t>() - 1000LL * key.second;
            }
        }
        for (const auto& [key, moments] : turns) {
            if (moments.size() != 2 || key.second >= 3) continue;  // both clients, a real turn
            pairGaps.push_back(std::abs(static_cast<double>(moments[0] - moments[1])));
            for (auto at : moments)
                serverGaps.push_back(std::abs(static_cast<double>(at - exact[key])));
        }
    }
    std::printf("matches: %d, question draws measured: %zu\n", matches, delays.size());
    std::printf("open-to-drawn delay (ms): p50 %.0f  p99 %.0f  max %.0f\n", Percentile(delays, 0.5),
                Percentile(delays, 0.99),
                delays.empty() ? NAN : *std::max_element(delays.begin(), delays.end()));
    std::printf("countdown, the two clients apart (ms): p50 %.0f  p99 %.0f  max %.0f (%zu turns)\n",
                Percentile(pairGaps, 0.5), Percentile(pairGaps, 0.99),
                pairGaps.empty() ? NAN : *std::max_element(pairGaps.begin(), pairGaps.end()),
                pairGaps.size());
    std::printf("countdown against the server's moment (ms): p50 %.0f  p99 %.0f  max %.0f\n",
                Percentile(serverGaps, 0.5), Percentile(serverGaps, 0.99),
                serverGaps.empty() ? NAN : *std::max_element(serverGaps.begin(), serverGaps.end()));
    std::filesystem::remove_all(home);
    return delays.empty() ? 1 : 0;
}
