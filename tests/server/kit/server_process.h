#pragma once
// A quizdor-server child process for the tests and the load test.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quizdor::test {

class ServerProcess {
  public:
    // Starts `binary` with `args` and returns once it prints its start line, which
    // carries the bound port; throws with what it printed when it does not start.
    ServerProcess(const std::string& binary, std::vector<std::string> args);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    std::uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& startLine() const { return startLine_; }
    void Kill9();
    // Sends `signal` and returns the exit status (-1 when it did not exit in time).
    int Stop(int signal);

  private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::string startLine_;
};

}  // namespace quizdor::test
