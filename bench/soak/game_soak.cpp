// kill -9 soak of the game: quizdor plays rounds through the automation mode with its
// preference store on disk and is killed at a random moment, again and again. After
// each kill a copy of the store must open undamaged and hold every write that
// completed before the kill: each `dump` the game printed whole shows preferences it
// had written (a dump follows the write, and every write commits at once), so every
// key of the last whole dump must be there, and the soak's own rising counter must
// hold at least the value that dump showed. The game itself is then started again on
// the store the kill left, so it also recovers it by itself.
#include "engine/log.h"
#include "engine/prefs.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSeqPerRun = 100000;

std::string Script(int run) {
    static const char* letters[] = {"A", "B", "C", "D"};
    std::string s = "frames 5\ntap AcceptGDPR\nframes 5\ntap joc\nframes 10\n";
    for (int i = 1; i < kSeqPerRun / 50; ++i) {
        s += "pref soak.seq int " + std::to_string(run * kSeqPerRun + i) + "\n";
        s += std::string("tap ") + letters[(run + i) % 4] +
             "\ntap SpriteRaspunsFinal\nwait 4\ndump\n";
        if (i % 12 == 0) s += "back\nframes 30\ntap joc\nframes 10\n";
    }
    return s + "quit\n";
}

struct Run {
    std::vector<std::string> lines;  // whole lines only
    bool exitedByItself = false;
};

// Starts the game with stdout on a pipe, reads until `after` has passed, kills it.
Run PlayAndKill(const std::vector<std::string>& argv, std::chrono::milliseconds after) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    std::thread killer([pid, after] {
        std::this_thread::sleep_for(after);
        kill(pid, SIGKILL);
    });
    std::string text;
    char buf[65536];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    killer.join();
    Run r;
    r.exitedByItself = !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        r.lines.push_back(text.substr(start, nl - start));
    return r;
}

void CopyStore(const fs::path& from, const fs::path& to) {
    fs::remove_all(to.parent_path());
    fs::create_directories(to.parent_path());
    for (const char* side : {"", "-wal", "-shm"}) {
        fs::path a = from, b = to;
        a += side;
        b += side;
        if (fs::exists(a)) fs::copy_file(a, b);
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"kill -9 soak of the game's preference store"};
    std::string game, data;
    int kills = 100, minMs = 30, maxMs = 1500;
    unsigned seed = std::random_device{}();
    app.add_option("--game", game, "the quizdor executable")->required();
    app.add_option("--data", data, "the data root")->required();
    app.add_option("--kills", kills, "how many times to kill the game")->capture_default_str();
    app.add_option("--min-ms", minMs, "earliest kill after start")->capture_default_str();
    app.add_option("--max-ms", maxMs, "latest kill after start")->capture_default_str();
    app.add_option("--seed", seed, "seed of the kill moments");
    CLI11_PARSE(app, argc, argv);
    quizdor::eng::log::SetConsole(false);

    const fs::path dir = fs::temp_directory_path() / ("quizdor-game-soak-" + std::to_string(seed));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path store = dir / "prefs.db", script = dir / "soak.script";
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> moment(minMs, maxMs);

    int failures = 0, killsWithWrites = 0;
    long dumps = 0, keysChecked = 0;
    std::int64_t highest = 0;
    for (int run = 1; run <= kills; ++run) {
        std::ofstream(script) << Script(run);
        auto r = PlayAndKill(
            {game, "--headless", "--script", script.string(), "--prefs", store.string(), "--data",
             data, "--server-url", "http://127.0.0.1:9", "--seed", std::to_string(run)},
            std::chrono::milliseconds(moment(rng)));
        if (r.exitedByItself) {
            std::cerr << "run " << run << ": the game ended before the kill\n";
            ++failures;
        }
        nlohmann::json last;
        for (auto it = r.lines.rbegin(); it != r.lines.rend(); ++it) {
            auto j = nlohmann::json::parse(*it, nullptr, false);
            if (j.is_object() && j.contains("prefs")) {
                last = std::move(j);
                break;
            }
        }
        dumps += std::count_if(r.lines.begin(), r.lines.end(),
                               [](const std::string& l) { return l.rfind("{", 0) == 0; });
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().filename().string().find("damaged") != std::string::npos) {
                std::cerr << "run " << run << ": the game found its store damaged: " << entry.path()
                          << "\n";
                ++failures;
                fs::remove(entry.path());
            }
        }
        const fs::path copy = dir / "check" / "prefs.db";
        CopyStore(store, copy);
        quizdor::eng::PreferenceStore check(copy);
        if (check.keptAside()) {
            std::cerr << "run " << run << ": the store did not open undamaged after the kill\n";
            ++failures;
            continue;
        }
        if (last.is_null()) continue;  // killed before its first whole dump
        ++killsWithWrites;
        for (const auto& [key, value] : last["prefs"].items()) {
            ++keysChecked;
            if (!check.HasKey(key)) {
                std::cerr << "run " << run << ": the key " << key << " is missing after the kill\n";
                ++failures;
            }
        }
        const std::int64_t dumped = last["prefs"].value("soak.seq", 0);
        const std::int64_t stored = check.GetInt("soak.seq");
        if (stored < dumped || stored > dumped + 1) {
            std::cerr << "run " << run << ": soak.seq is " << stored
                      << " after the kill; the last dump showed " << dumped << "\n";
            ++failures;
        }
        highest = std::max(highest, stored);
    }
    std::printf(
        "game soak: %d kills (%d after at least one completed write), %ld dumps read, %ld keys "
        "checked, %d faults\n",
        kills, killsWithWrites, dumps, keysChecked, failures);
    fs::remove_all(dir);
    return failures == 0 ? 0 : 1;
}
