#pragma once
// The HTTP front of the back end: Boost.Beast on Asio coroutines. This header keeps
// Beast and Asio out of every other translation unit.
#include "server/change_hub.h"
#include "server/router.h"
#include "server/store/store.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace quizdor::server {

struct ServerOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 8731;
    int ioThreads = 2;
    int workThreads = 32;  // blocking store calls wait here, off the network threads; one group
                           // commit serves them all
    std::chrono::milliseconds idleTimeout{30000};  // waiting for the next request
    // From the accept to the end of the first request line: a connection that says
    // nothing holds its place no longer than this.
    std::chrono::milliseconds requestLineTimeout{5000};
    std::chrono::milliseconds requestTimeout{10000};  // reading one request, header and body
    std::chrono::milliseconds writeTimeout{15000};    // one write, so slow readers get dropped
    std::chrono::milliseconds keepAliveInterval{15000};
    // The kernel's send buffer of each event stream, in KiB; 0 leaves it to the system's
    // own sizing. With a bound, a client that stops reading holds at most that much, and
    // is dropped once a write has waited past writeTimeout.
    int streamBufferKiB = 0;
    // Past these a connection or an event stream is answered 503 and closed, so that
    // a flood cannot use up the descriptors the store and the open streams need.
    int maxConnections = 10000;
    int maxStreams = 9000;
    // The same for one client address, so one client cannot take every place.
    int maxConnectionsPerAddress = 256;
    int maxStreamsPerAddress = 128;
    // A player follows one game at a time: past this many streams of one device, its
    // oldest stream is closed (a client reconnecting over a dead connection gets in).
    int maxStreamsPerToken = 4;
    // A stream whose game has ended (or does not exist) is closed after this long
    // without a change.
    std::chrono::milliseconds streamAfterEnd{60000};
    RateLimits rateLimits;
    AnalyticsLimits analyticsLimits;  // for the service behind the router
    StoreOptions storeOptions;        // for the store the server opens
};

// Throws std::invalid_argument naming the option when a timing is out of range (a
// zero keep-alive would flood every stream, a zero timeout would cut every request),
// or when the stream buffer is neither 0 nor from 4 KiB to 64 MiB.
void CheckTimings(const ServerOptions& options);

// Descriptors the process needs besides its connections: the store's connections,
// the listening socket, logs and the like.
inline constexpr int kReservedDescriptors = 128;

class HttpServer {
  public:
    // Binds at once, so a taken port fails here and port() is known before run().
    HttpServer(const ServerOptions& options, Router& router, ChangeHub& hub);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t port() const;
    // Serves until SIGINT, SIGTERM or stop(); open streams are closed on the way out.
    void Run();
    // From any thread.
    void Stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quizdor::server
