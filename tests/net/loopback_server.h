#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for client tests: each connection gets one
// answer from the handler (then closes), and every request is recorded.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quizdor::test {

struct LoopbackRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string Header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct LoopbackReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;  // more header lines
    std::chrono::milliseconds delay{0};                        // before answering
    bool hang = false;  // never answer (until the server stops)
    // Answer with a body of unknown length sent in these pieces, a pause before
    // each, then close.
    std::vector<std::pair<std::chrono::milliseconds, std::string>> chunks;
};

class LoopbackServer {
  public:
    using Handler = std::function<LoopbackReply(const LoopbackRequest&)>;

    explicit LoopbackServer(Handler handler);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Closes the listener and every open connection: clients see the server down.
    void Stop();
    // Listens again on the same port.
    void Start();

    std::vector<LoopbackRequest> requests() const;
    // Blocks until at least `count` requests have arrived; false on timeout.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout);

  private:
    void AcceptLoop(int listenFd, int stopFd);
    void Serve(int fd, int stopFd);

    Handler handler_;
    std::uint16_t port_ = 0;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::thread> connections_;
    std::vector<int> openFds_;
    std::vector<LoopbackRequest> requests_;
};

// A new empty folder under the system's temporary folder.
std::string NewTempFolder(const std::string& prefix);

}  // namespace quizdor::test
