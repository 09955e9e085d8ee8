// Start-up to first frame of the real binary: runs `quizdor --headless` with a script
// that runs one frame and quits at once, several times, and reports the median wall
// time and the peak memory of the process.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    std::string dir = "/tmp/quizdor-startup-bench";
    std::system(("mkdir -p " + dir).c_str());
    std::string script = dir + "/first-frame.txt";
    std::ofstream(script) << "frames 1\nback\n";  // one frame, then the menu's back key quits
    std::vector<double> ms;
    long peakKb = 0;
    for (int i = 0; i < runs; ++i) {
        std::string prefs = dir + "/prefs-" + std::to_string(i) + ".db";
        std::vector<std::string> args = {QUIZDOR_BIN, "--headless", "--prefs",
                                         prefs,       "--script",   script};
        std::vector<char*> cargs;
        for (auto& a : args) cargs.push_back(a.data());
        cargs.push_back(nullptr);
        auto t0 = std::chrono::steady_clock::now();
        pid_t pid;
        if (posix_spawn(&pid, QUIZDOR_BIN, nullptr, nullptr, cargs.data(), environ) != 0) {
            std::perror("posix_spawn");
            return 1;
        }
        int status = 0;
        rusage u{};
        wait4(pid, &status, 0, &u);
        auto t1 = std::chrono::steady_clock::now();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "quizdor exited with status %d\n", status);
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        peakKb = std::max(peakKb, u.ru_maxrss);
        std::remove(prefs.c_str());
    }
    std::sort(ms.begin(), ms.end());
    std::printf(
        "start-up to first frame (headless, %d runs): median %.1f ms, min %.1f ms, max %.1f ms; "
        "peak memory %.1f MB\n",
        runs, ms[ms.size() / 2], ms.front(), ms.back(), static_cast<double>(peakKb) / 1024.0);
    return 0;
}
