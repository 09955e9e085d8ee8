#include "tests/server/test_support.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

namespace quizdor::test {

namespace {
std::string RandomSuffix() {
    static std::mt19937_64 rng{std::random_device{}()};
    static const char* digits = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (int i = 0; i < 12; ++i) s.push_back(digits[rng() % 36]);
    return s;
}

}  // namespace

RawConnection::RawConnection(std::uint16_t port, int receiveBuffer, const char* from) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    if (receiveBuffer > 0)
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (from) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        if (inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
            bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            close(fd_);
            throw std::runtime_error(std::string("cannot connect from ") + from);
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd_);
        throw std::runtime_error("connect to 127.0.0.1:" + std::to_string(port) + " failed");
    }
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void RawConnection::ShutdownSending() {
    shutdown(fd_, SHUT_WR);
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) close(fd_);
}

void RawConnection::Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        auto n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("send failed");
        sent += static_cast<std::size_t>(n);
    }
}

bool RawConnection::Fill(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready == 0) return false;
    char chunk[16384];
    auto n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) throw std::runtime_error("connection closed by the server");
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

bool RawConnection::ClosedWithin(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    try {
        while (Fill(deadline)) {
        }
    } catch (const std::runtime_error&) {
        return true;
    }
    return false;
}

std::unique_ptr<ServerProcess> StartServer(std::vector<std::string> args) {
    // The tests choose their games' questions (and so know the right letters) unless
    // they hand the server a bank.
    if (std::find(args.begin(), args.end(), "--bank") == args.end()) args.push_back("--no-bank");
    return std::make_unique<ServerProcess>(QUIZDOR_SERVER_BIN, std::move(args));
}

std::pair<int, std::string> RunServerCommand(const std::vector<std::string>& args) {
    std::string command = QUIZDOR_SERVER_BIN;
    for (const auto& a : args) {
        std::string quoted = "'";
        for (char c : a) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += " " + quoted + "'";
    }
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("popen failed");
    std::string out;
    char chunk[4096];
    std::size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string TempFolder() {
    auto base = std::filesystem::temp_directory_path() / ("quizdor-server-test-" + RandomSuffix());
    std::filesystem::create_directories(base);
    return base.string();
}

std::string FreshStore(StoreKind kind) {
    if (kind == StoreKind::sqlite) return "sqlite:" + TempFolder() + "/server.db";
    const char* base = std::getenv("QUIZDOR_TEST_PG_URL");
    if (!base || !*base) {
        throw std::runtime_error(
            "QUIZDOR_TEST_PG_URL is not set: run the PostgreSQL tests through "
            "tests/server/with-postgres.sh");
    }
    std::string db = "qz_" + RandomSuffix();
    PGconn* conn = PQconnectdb((std::string(base) + "/postgres").c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string message = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("cannot reach the test PostgreSQL: " + message);
    }
    PGresult* r = PQexec(conn, ("CREATE DATABASE " + db).c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    std::string message = PQerrorMessage(conn);
    PQclear(r);
    PQfinish(conn);
    if (!ok) throw std::runtime_error("CREATE DATABASE failed: " + message);
    return std::string(base) + "/" + db;
}

std::string Api::RegisterDevice(const std::string& deviceId) {
    auto r = Request(port_, "POST", "/auth/device", {{"Content-Type", "application/json"}},
                     nlohmann::json({{"deviceId", deviceId}}).dump());
    if (r.status != 200) throw std::runtime_error("registering " + deviceId + " failed: " + r.body);
    auto token = r.json().at("token").get<std::string>();
    if (readerToken_.empty()) readerToken_ = token;
    return token;
}

const std::string& Api::readerToken() {
    if (readerToken_.empty()) RegisterDevice("node-reader");
    return readerToken_;
}

HttpResult Api::Call(const std::string& function, const nlohmann::json& data,
                     const std::string& token) {
    std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", "application/json"}};
    if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
    return Request(port_, "POST", "/functions/" + function, headers,
                   nlohmann::json({{"data", data}}).dump());
}

std::string Api::CreateGame(const std::string& playerId, const std::string& token,
                            const std::string& category, const std::string& language,
                            const std::string& questions) {
    auto r = Call("createGame",
                  {{"playerId", playerId},
                   {"playerName", "Player " + playerId},
                   {"categoryName", category},
                   {"language", language},
                   {"questions", questions.empty() ? QuestionSet(20, {"B"}, category) : questions}},
                  token);
    if (r.status != 200) throw std::runtime_error("createGame failed: " + r.body);
    return r.json().at("result").get<std::string>();
}

HttpResult Api::Answer(const std::string& playerId, const std::string& token,
                       const std::string& gameId, const std::string& letter, int emote) {
    return Call(
        "sendAnswer",
        {{"playerId", playerId}, {"answerLetter", letter}, {"emote", emote}, {"gameId", gameId}},
        token);
}

HttpResult Api::AnswerTo(const std::string& playerId, const std::string& token,
                         const std::string& gameId, const std::string& letter,
                         std::int64_t question, int emote) {
    return Call("sendAnswer",
                {{"playerId", playerId},
                 {"answerLetter", letter},
                 {"emote", emote},
                 {"gameId", gameId},
                 {"question", question}},
                token);
}

nlohmann::json Api::WaitForOpen(const std::string& gameId, std::int64_t question,
                                std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto value = Node(gameId);
        if (value.is_object() && value.value("current", -1) == question &&
            value.value("open", false))
            return value;
        if (std::chrono::steady_clock::now() > until)
            throw std::runtime_error("question " + std::to_string(question) +
                                     " did not open in time; the node: " + value.dump());
        std::this_thread::sleep_for(10ms);
    }
}

nlohmann::json Api::Games(const std::string& token) {
    auto r = Call("getGames", nullptr, token);
    if (r.status != 200) throw std::runtime_error("getGames failed: " + r.body);
    return nlohmann::json::parse(r.json().at("result").get<std::string>()).at("games");
}

nlohmann::json Api::Node(const std::string& gameId) {
    auto r = Request(port_, "GET", "/db/games/" + gameId, ReaderHeaders());
    if (r.status != 200) throw std::runtime_error("reading the game node failed: " + r.body);
    return r.json();
}

}  // namespace quizdor::test
