// The game's start against the floor of a windowed start: on an Xvfb of its own, runs
// `quizdor --exit-after-frames 1` and bare_window (a bare SDL program that opens the same
// window and renderer and presents once) in alternation, and times each from just before
// the process is spawned to the steady-clock time it prints right after its first
// SDL_RenderPresent. Prints both medians and their ratio (game / bare).
// Usage: quizdor_first_frame_bench [runs of each, at least 7] ; QUIZDOR_BIN=<other build>
// times another build of the game.

#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using quizdor::bench::Child;
using quizdor::bench::ReadLine;
using quizdor::bench::Spawn;

using Clock = std::chrono::steady_clock;

// Reads the rest of the output and reaps the process; its exit status.
int Finish(Child& c) {
    while (!ReadLine(c).empty()) {
    }
    int status = 0;
    waitpid(c.pid, &status, 0);
    std::fclose(c.out);
    return status;
}

// Milliseconds from spawning `args` to its first present, or nothing when it printed no
// "first frame presented" line or failed. A build that prints the line without the time
// is timed by the line's arrival.
std::optional<double> TimeFirstPresent(const std::vector<std::string>& args) {
    const Clock::time_point t0 = Clock::now();
    Child c = Spawn(args);
    const std::string line = ReadLine(c);
    const Clock::time_point arrived = Clock::now();
    const int status = Finish(c);
    const std::string prefix = "first frame presented";
    if (line.rfind(prefix, 0) != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s: no first frame (printed \"%s\", status %d)\n", args[0].c_str(),
                     line.c_str(), status);
        return std::nullopt;
    }
    Clock::time_point at = arrived;
    if (line.size() > prefix.size())
        at = Clock::time_point(
            std::chrono::nanoseconds(std::strtoll(line.c_str() + prefix.size(), nullptr, 10)));
    return std::chrono::duration<double, std::milli>(at - t0).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void PrintRow(const char* name, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("  %-28s median %6.1f ms  min %6.1f  max %6.1f  (", name, Median(v), v.front(),
                v.back());
    for (size_t i = 0; i < v.size(); ++i) std::printf("%s%.0f", i ? " " : "", v[i]);
    std::printf(")\n");
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = std::max(7, argc > 1 ? std::atoi(argv[1]) : 9);
    const std::string dir = "/tmp/quizdor-first-frame-bench-" + std::to_string(getpid());
    std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());

    // A display of our own, so nothing else draws on the X server meanwhile.
    Child x =
        Spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    const std::string number = ReadLine(x);
    if (number.empty()) {
        std::fprintf(stderr, "cannot start Xvfb (apt package xvfb)\n");
        return 1;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);

    const char* other = std::getenv("QUIZDOR_BIN");
    const std::string bin = other && *other ? other : QUIZDOR_BIN;
    const std::string prefs = dir + "/prefs.db";
    const std::vector<std::string> game = {
        bin, "--prefs", prefs, "--seed", "7", "--exit-after-frames", "1"};
    const std::vector<std::string> bare = {BARE_WINDOW_BIN};

    // A first run makes the preference store and agrees to the privacy card: the runs
    // timed are a player's later starts, on the menu. One untimed start of each warms the
    // file cache.
    {
        const std::string script = dir + "/consent.txt";
        std::ofstream(script) << "frames 5\ntap AcceptGDPR\nframes 30\nquit\n";
        Child c = Spawn({bin, "--headless", "--prefs", prefs, "--script", script});
        Finish(c);
    }
    int status = 0;
    if (!TimeFirstPresent(game) || !TimeFirstPresent(bare)) status = 1;

    std::vector<double> gameMs, bareMs, pairRatio;
    for (int i = 0; i < runs && status == 0; ++i) {
        // Which goes first alternates, so a drift of the machine's speed hits both alike.
        std::optional<double> g, b;
        if (i % 2 == 0) {
            b = TimeFirstPresent(bare);
            g = TimeFirstPresent(game);
        } else {
            g = TimeFirstPresent(game);
            b = TimeFirstPresent(bare);
        }
        if (!g || !b) {
            status = 1;
            break;
        }
        gameMs.push_back(*g);
        bareMs.push_back(*b);
        pairRatio.push_back(*g / *b);
    }
    kill(x.pid, SIGTERM);
    Finish(x);
    std::system(("rm -rf " + dir).c_str());
    if (status != 0) return status;

    std::printf("start to the first presented frame, %d runs of each in alternation:\n", runs);
    PrintRow("quizdor --exit-after-frames 1", gameMs);
    PrintRow("bare SDL window", bareMs);
    std::printf("  ratio of the medians (game / bare): %.2f; median of the pairs' ratios %.2f\n",
                Median(gameMs) / Median(bareMs), Median(pairRatio));
    return 0;
}
