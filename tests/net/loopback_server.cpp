#include "tests/net/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace quizdor::test {

namespace {
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Waits for `fd` to be readable; false when the stop pipe fires first.
bool WaitReadable(int fd, int stopFd, int timeoutMs = -1) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int ready = poll(fds, 2, timeoutMs);
    return ready > 0 && (fds[1].revents & POLLIN) == 0 && (fds[0].revents & POLLIN) != 0;
}

// Sleeps `ms`, false when stopped meanwhile.
bool Pause(int stopFd, std::chrono::milliseconds ms) {
    pollfd p{stopFd, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(ms.count())) == 0;
}

bool SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}
}  // namespace

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    Start();
}

LoopbackServer::~LoopbackServer() {
    Stop();
}

void LoopbackServer::Start() {
    if (listenFd_ >= 0) return;
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listenFd_, 64) != 0) {
        throw std::runtime_error("loopback server: cannot listen on port " + std::to_string(port_));
    }
    socklen_t length = sizeof addr;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    if (pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    acceptor_ = std::thread([this, fd = listenFd_, stop = stopPipe_[0]] { AcceptLoop(fd, stop); });
}

void LoopbackServer::Stop() {
    if (listenFd_ < 0) return;
    (void)!write(stopPipe_[1], "x", 1);
    acceptor_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(connections_);
        for (int fd : openFds_) shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : threads) t.join();
    close(listenFd_);
    close(stopPipe_[0]);
    close(stopPipe_[1]);
    listenFd_ = -1;
}

void LoopbackServer::AcceptLoop(int listenFd, int stopFd) {
    while (WaitReadable(listenFd, stopFd)) {
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        openFds_.push_back(fd);
        connections_.emplace_back([this, fd, stopFd] { Serve(fd, stopFd); });
    }
}

void LoopbackServer::Serve(int fd, int stopFd) {
    std::string buffer;
    LoopbackRequest request;
    bool complete = false;
    std::size_t bodyStart = std::string::npos, length = 0;
    while (!complete && WaitReadable(fd, stopFd, 10000)) {
        char chunk[16384];
        auto n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        if (bodyStart == std::string::npos) {
            auto end = buffer.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            bodyStart = end + 4;
            std::size_t pos = buffer.find("\r\n");
            auto requestLine = buffer.substr(0, pos);
            auto sp1 = requestLine.find(' ');
            auto sp2 = requestLine.find(' ', sp1 + 1);
            request.method = requestLine.substr(0, sp1);
            request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
            pos += 2;
            while (pos < end) {
                auto lineEnd = buffer.find("\r\n", pos);
                auto line = buffer.substr(pos, lineEnd - pos);
                auto colon = line.find(':');
                if (colon != std::string::npos) {
                    auto value = line.substr(colon + 1);
                    value.erase(0, value.find_first_not_of(' '));
                    request.headers[Lower(line.substr(0, colon))] = value;
                }
                pos = lineEnd + 2;
            }
            auto cl = request.headers.find("content-length");
            length = cl == request.headers.end() ? 0 : std::stoul(cl->second);
        }
        complete = buffer.size() >= bodyStart + length;
    }
    if (complete) {
        request.body = buffer.substr(bodyStart, length);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        arrived_.notify_all();
        LoopbackReply reply = handler_(request);
        bool go = Pause(stopFd, reply.delay);
        if (reply.hang) {
            pollfd p{stopFd, POLLIN, 0};
            poll(&p, 1, -1);
            go = false;
        }
        if (go) {
            std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                               Reason(reply.status) + "\r\nContent-Type: " + reply.contentType +
                               "\r\nConnection: close\r\n";
            for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
            if (reply.chunks.empty()) {
                SendAll(fd, head + "Content-Length: " + std::to_string(reply.body.size()) +
                                "\r\n\r\n" + reply.body);
            } else if (SendAll(fd, head + "\r\n")) {
                for (const auto& [wait, piece] : reply.chunks) {
                    if (!Pause(stopFd, wait) || !SendAll(fd, piece)) break;
                }
            }
        }
    }
    std::lock_guard lock(mutex_);
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    close(fd);
}

std::vector<LoopbackRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool LoopbackServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

std::string NewTempFolder(const std::string& prefix) {
    static std::mt19937_64 rng{std::random_device{}()};
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    auto path = std::filesystem::temp_directory_path() /
                (prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(rng() % 1000000));
    std::filesystem::create_directories(path);
    return path.string();
}

}  // namespace quizdor::test
