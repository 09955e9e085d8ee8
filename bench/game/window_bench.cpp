// The windowed game in a real X window (its own Xvfb, software GL):
//  - start-up: from spawning `quizdor --exit-after-frames 1` to its first presented
//    frame (the line it prints right after the present), median of several runs;
//  - frame time: the work of a drawn frame on the menu (`--present-every-frame`);
//  - idle cost: CPU of the game and of the X server and the game's memory on the still
//    menu, presenting only changes (the default) and presenting every frame, with a
//    screenshot of the screen in each mode compared pixel by pixel (same look).
// Usage: quizdor_window_bench [runs] [idle seconds]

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
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using quizdor::bench::Child;
using quizdor::bench::ReadLine;
using quizdor::bench::Spawn;

using Clock = std::chrono::steady_clock;

int Finish(Child& c) {
    int status = 0;
    waitpid(c.pid, &status, 0);
    std::fclose(c.out);
    return status;
}

// User + system CPU seconds of a process so far.
double CpuSeconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), {});
    auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double RssMb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string dir = "/tmp/quizdor-window-bench";
    std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());

    // A display of our own, so nothing else draws or uses the X server meanwhile.
    Child x =
        Spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    std::string number = ReadLine(x);
    if (number.empty()) {
        std::fprintf(stderr, "cannot start Xvfb (apt package xvfb)\n");
        return 1;
    }
    const std::string display = ":" + number;
    setenv("DISPLAY", display.c_str(), 1);
    const std::string prefs = dir + "/prefs.db";
    // QUIZDOR_BIN in the environment: another build of the game, to compare.
    const char* other = std::getenv("QUIZDOR_BIN");
    const std::string bin = other && *other ? other : QUIZDOR_BIN;
    const std::vector<std::string> game = {bin, "--prefs", prefs, "--seed", "7"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = game;
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    int failed = 0;
    auto expectFirst = [&](Child& c) {
        if (ReadLine(c).rfind("first frame presented", 0) != 0) {
            std::fprintf(stderr, "quizdor did not present a frame\n");
            ++failed;
            return false;
        }
        return true;
    };

    // A first run makes the preference store, agrees to the privacy card and warms the
    // file cache: the runs measured are a player's later starts, on the menu.
    {
        const std::string script = dir + "/consent.txt";
        std::ofstream(script) << "frames 5\ntap AcceptGDPR\nframes 30\nquit\n";
        Child c = Spawn(with({"--headless", "--script", script}));
        while (!ReadLine(c).empty()) {
        }
        Finish(c);
    }

    // Start-up to the first presented frame.
    std::vector<double> first;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        Child c = Spawn(with({"--exit-after-frames", "1"}));
        if (!expectFirst(c)) return 1;
        first.push_back(Ms(t0, Clock::now()));
        while (!ReadLine(c).empty()) {
        }
        int status = Finish(c);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "quizdor exited with status %d\n", status);
            return 1;
        }
    }
    std::sort(first.begin(), first.end());
    std::printf(
        "windowed start-up to the first presented frame (%d runs): median %.1f ms, min %.1f ms, "
        "max %.1f ms\n",
        runs, first[first.size() / 2], first.front(), first.back());

    // Quitting: from the quit request (SIGTERM, which SDL turns into the window's close)
    // to the process's end, with analytics waiting to be sent and no server to take them.
    {
        std::vector<double> quit;
        for (int i = 0; i < runs; ++i) {
            Child c = Spawn(
                with({"--exit-after-frames", "1000000", "--server-url", "http://127.0.0.1:9"}));
            if (!expectFirst(c)) return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            auto t0 = Clock::now();
            kill(c.pid, SIGTERM);
            while (!ReadLine(c).empty()) {
            }
            Finish(c);
            quit.push_back(Ms(t0, Clock::now()));
        }
        std::sort(quit.begin(), quit.end());
        std::printf(
            "quit, closing to the process's end, no server (%d runs): median %.1f ms, min %.1f "
            "ms, max %.1f ms\n",
            runs, quit[quit.size() / 2], quit.front(), quit.back());
    }

    // The work of a frame that is drawn, on the menu, 300 frames.
    {
        Child c = Spawn(with({"--exit-after-frames", "300", "--present-every-frame"}));
        if (!expectFirst(c)) return 1;
        std::string stats = ReadLine(c);
        Finish(c);
        std::printf("windowed frame, every frame drawn: %s\n", stats.c_str());
    }

    // The still menu: CPU over idleSeconds, after two seconds to settle.
    struct Mode {
        const char* name;
        std::vector<std::string> extra;
    };
    std::vector<std::string> shots;
    for (const Mode& m : {Mode{"present only changes", {}},
                          Mode{"present every frame", {"--present-every-frame"}}}) {
        std::vector<std::string> extra = {"--exit-after-frames", "1000000"};
        extra.insert(extra.end(), m.extra.begin(), m.extra.end());
        Child c = Spawn(with(extra));
        if (!expectFirst(c)) return 1;
        std::this_thread::sleep_for(std::chrono::seconds(2));
        double g0 = CpuSeconds(c.pid), x0 = CpuSeconds(x.pid);
        auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        double g1 = CpuSeconds(c.pid), x1 = CpuSeconds(x.pid);
        double wall = Ms(t0, Clock::now()) / 1000;
        double rss = RssMb(c.pid);
        std::string shot = dir + "/idle-" + std::to_string(shots.size()) + ".png";
        std::string grab = "import -display " + display + " -window root " + shot;
        if (std::system(grab.c_str()) != 0) std::fprintf(stderr, "cannot grab the screen\n");
        shots.push_back(shot);
        kill(c.pid, SIGTERM);  // SDL turns it into a quit
        std::string stats = ReadLine(c);
        Finish(c);
        std::printf(
            "idle menu, %s: game %.1f %% of a core, X server %.1f %% of a core, game RSS %.0f "
            "MB\n  (%s)\n",
            m.name, 100 * (g1 - g0) / wall, 100 * (x1 - x0) / wall, rss, stats.c_str());
    }
    std::string cmp = "compare -metric AE " + shots[0] + " " + shots[1] + " null: 2>&1";
    if (FILE* p = popen(cmp.c_str(), "r")) {
        char buf[256] = {};
        if (!std::fgets(buf, sizeof buf, p)) buf[0] = 0;
        pclose(p);
        std::printf("screens of the two idle modes: %s pixels differ (%s, %s)\n",
                    std::strtok(buf, "\n") ? buf : "?", shots[0].c_str(), shots[1].c_str());
    }
    kill(x.pid, SIGTERM);
    Finish(x);
    return failed == 0 ? 0 : 1;
}
