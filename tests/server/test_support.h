#pragma once
// Helpers for driving a real quizdor-server process over loopback HTTP.
#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace quizdor::test {

using namespace std::chrono_literals;

struct HttpResult {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    nlohmann::json json() const { return nlohmann::json::parse(body); }
};

struct SseEvent {
    std::string event;
    std::optional<std::int64_t> id;
    std::string data;
};

// One blocking TCP connection to 127.0.0.1 with deadlines on every read.
class Connection {
  public:
    explicit Connection(std::uint16_t port);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void send(const std::string& bytes);
    // One response with a Content-Length body.
    HttpResult readResponse(std::chrono::milliseconds timeout = 5s);
    // The status line and headers of a response whose body follows open-ended.
    HttpResult readHead(std::chrono::milliseconds timeout = 5s);
    // The next server-sent event, or nullopt when none arrives in time.
    std::optional<SseEvent> nextEvent(std::chrono::milliseconds timeout = 5s);
    // True when the server closes the connection within `timeout`.
    bool closedWithin(std::chrono::milliseconds timeout);

  private:
    // Reads more bytes; false on timeout; throws when the peer closed.
    bool fill(std::chrono::steady_clock::time_point deadline);
    int fd_ = -1;
    std::string buffer_;
};

HttpResult request(std::uint16_t port, const std::string& method, const std::string& path,
                   const std::vector<std::pair<std::string, std::string>>& headers = {},
                   const std::string& body = "");

// A quizdor-server child process; the constructor returns once it listens.
class ServerProcess {
  public:
    explicit ServerProcess(std::vector<std::string> args);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    std::uint16_t port() const { return port_; }
    const std::string& startLine() const { return startLine_; }
    void kill9();
    // Sends `signal` and returns the exit status (-1 when it did not exit in time).
    int stop(int signal);

  private:
    int pid_ = -1;
    std::uint16_t port_ = 0;
    std::string startLine_;
};

// Runs the quizdor-server binary to completion; returns {exit status, stdout}.
std::pair<int, std::string> runServerCommand(const std::vector<std::string>& args);

// A fresh store for one test: a SQLite file in a new temporary folder, or a new
// PostgreSQL database on the cluster named by QUIZDOR_TEST_PG_URL.
enum class StoreKind { Sqlite, Postgres };
std::string freshStore(StoreKind kind);
std::string tempFolder();

// The client side of the protocol.
class Api {
  public:
    explicit Api(std::uint16_t port) : port_(port) {}
    void setPort(std::uint16_t port) { port_ = port; }
    std::string registerDevice(const std::string& deviceId);
    HttpResult call(const std::string& function, const nlohmann::json& data,
                    const std::string& token);
    // createGame with `questions` (default: questionSet(20)); returns the game id.
    std::string createGame(const std::string& playerId, const std::string& token,
                           const std::string& category, const std::string& language = "ro",
                           const std::string& questions = "");
    HttpResult answer(const std::string& playerId, const std::string& token,
                      const std::string& gameId, const std::string& letter, int emote = 0);
    nlohmann::json games(const std::string& token);  // the decoded "games" array
    nlohmann::json node(const std::string& gameId);

  private:
    std::uint16_t port_;
};

// The JSON text of `count` questions; question i has correctAnswer correct[i % size].
std::string questionSet(std::size_t count, const std::vector<std::string>& correct = {"B"});

}  // namespace quizdor::test
