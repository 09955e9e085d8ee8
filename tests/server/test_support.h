#pragma once
// Helpers for driving a real quizdor-server process over loopback HTTP.
#include "tests/server/kit/http_client.h"
#include "tests/server/kit/question_set.h"
#include "tests/server/kit/server_process.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quizdor::test {

// Raw bytes over one blocking TCP connection to 127.0.0.1, with deadlines on
// every read: only for requests the HTTP client cannot send (malformed, cut short,
// never finished).
class RawConnection {
  public:
    // `receiveBuffer` bytes, when given, bound the socket's receive buffer (set before
    // connecting, so the window the server sees is small from the start).
    // `from`, when given, is the loopback address the connection comes from
    // ("127.0.0.2"), for limits per client address.
    explicit RawConnection(std::uint16_t port, int receiveBuffer = 0, const char* from = nullptr);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void Send(const std::string& bytes);
    // Ends what this side sends; the server's answers can still be read.
    void ShutdownSending();
    // True when the server closes the connection within `timeout`.
    bool ClosedWithin(std::chrono::milliseconds timeout);
    // Everything the server sent so far (read by closedWithin).
    const std::string& received() const { return buffer_; }

  private:
    // Reads more bytes; false on timeout; throws when the peer closed.
    bool Fill(std::chrono::steady_clock::time_point deadline);
    int fd_ = -1;
    std::string buffer_;
};

// quizdor-server with `args`, started and listening.
std::unique_ptr<ServerProcess> StartServer(std::vector<std::string> args);

// Runs the quizdor-server binary to completion; returns {exit status, stdout}.
std::pair<int, std::string> RunServerCommand(const std::vector<std::string>& args);

// A fresh store for one test: a SQLite file in a new temporary folder, or a new
// PostgreSQL database on the cluster named by QUIZDOR_TEST_PG_URL.
enum class StoreKind { sqlite, postgres };
std::string FreshStore(StoreKind kind);
std::string TempFolder();

// The client side of the protocol.
class Api {
  public:
    explicit Api(std::uint16_t port) : port_(port) {}
    void SetPort(std::uint16_t port) { port_ = port; }
    std::string RegisterDevice(const std::string& deviceId);
    HttpResult Call(const std::string& function, const nlohmann::json& data,
                    const std::string& token);
    // createGame with `questions` (default: questionSet(20)); returns the game id.
    std::string CreateGame(const std::string& playerId, const std::string& token,
                           const std::string& category, const std::string& language = "ro",
                           const std::string& questions = "");
    HttpResult Answer(const std::string& playerId, const std::string& token,
                      const std::string& gameId, const std::string& letter, int emote = 0);
    // sendAnswer naming the question it answers.
    HttpResult AnswerTo(const std::string& playerId, const std::string& token,
                        const std::string& gameId, const std::string& letter, std::int64_t question,
                        int emote = 0);
    nlohmann::json Games(const std::string& token);  // the decoded "games" array
    // The game node, read with readerToken().
    nlohmann::json Node(const std::string& gameId);
    // Polls the node until question `question` is open; throws after `timeout`.
    nlohmann::json WaitForOpen(const std::string& gameId, std::int64_t question,
                               std::chrono::milliseconds timeout = 10s);
    // A token for reading game nodes and streams: that of the first device this Api
    // registered, else one registered for the purpose.
    const std::string& readerToken();
    Headers ReaderHeaders() { return {{"Authorization", "Bearer " + readerToken()}}; }

  private:
    std::uint16_t port_;
    std::string readerToken_;
};

}  // namespace quizdor::test
