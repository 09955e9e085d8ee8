#pragma once
// A child process whose standard output the bench reads line by line (its standard
// error dropped), for the benches that time the game as a whole process.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace quizdor::bench {

struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;  // its standard output
};

// Starts args[0] with stdout on a pipe and stderr dropped; exits the bench on failure.
inline Child Spawn(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<std::string> copy = args;
    std::vector<char*> cargs;
    for (auto& a : copy) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    Child c;
    if (posix_spawnp(&c.pid, cargs[0], &fa, nullptr, cargs.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", cargs[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    c.out = fdopen(fds[0], "r");
    return c;
}

// The next line of its output without the line break; empty at the end.
inline std::string ReadLine(const Child& c) {
    char buf[4096];
    if (!std::fgets(buf, sizeof buf, c.out)) return {};
    std::string s = buf;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

}  // namespace quizdor::bench
