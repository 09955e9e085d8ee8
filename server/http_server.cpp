#include "server/http_server.h"

#include "server/in_flight.h"
#include "server/post_batch.h"
#include "server/validation.h"

#include <boost/asio.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <spdlog/spdlog.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quizdor::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kHeaderBytes = 16 * 1024;
// What one connection may hold unparsed: a whole header and body plus room for the
// chunk lines around the body. Chunk extensions and trailers count against it, so a
// chunk line that never ends is refused instead of buffered.
constexpr std::size_t kReadBufferBytes = kHeaderBytes + limits::kBodyBytes + 8 * 1024;
constexpr std::string_view kKeepAliveEvent = "event: keep-alive\ndata: null\n\n";
constexpr std::string_view kStreamHeader =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/event-stream\r\n"
    "Cache-Control: no-cache\r\n"
    "Connection: close\r\n"
    "\r\n";

// Runs a blocking call on `pool` and resumes the coroutine on its own executor with
// the result, or with the exception the call threw.
template <typename F>
asio::awaitable<std::invoke_result_t<F&>> Offload(asio::thread_pool& pool, F call) {
    using T = std::invoke_result_t<F&>;
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable),
                                            void(std::exception_ptr, T)>(
        [&pool](auto handler, F f) {
            asio::post(pool, [handler = std::move(handler), f = std::move(f)]() mutable {
                std::exception_ptr error;
                T result{};
                try {
                    result = f();
                } catch (...) {
                    error = std::current_exception();
                }
                auto executor = asio::get_associated_executor(handler);
                asio::dispatch(executor, [handler = std::move(handler), error,
                                          result = std::move(result)]() mutable {
                    std::move(handler)(error, std::move(result));
                });
            });
        },
        asio::use_awaitable, std::move(call));
}

// One open event stream. A change reaches it on a network thread and goes out at
// once with a non-blocking send of the bytes its snapshot holds for every listener;
// only what the socket does not take at once waits, written on the stream's strand,
// and changes that come meanwhile fold into the newest. Its state is under `mutex_`;
// the socket object is used only on the strand, its descriptor only while the stream
// is open. The serving coroutine ends once the stream is closed.
class EventStream final : public StreamWaiter, public std::enable_shared_from_this<EventStream> {
  public:
    using Clock = std::chrono::steady_clock;

    EventStream(tcp::socket& socket, std::int64_t sent)
        : socket_(socket),
          descriptor_(socket.native_handle()),
          strand_(socket.get_executor()),
          ended_(socket.get_executor(), Clock::time_point::max()),
          sent_(sent) {}

    void Deliver(const std::shared_ptr<const GameSnapshot>& snapshot) override {
        std::lock_guard lock(mutex_);
        if (closed_ || snapshot->version <= sent_) return;
        if (!started_ || waiting()) {
            if (!newest_ || newest_->version < snapshot->version) newest_ = snapshot;
            return;
        }
        SendLocked(snapshot);
    }

    // Once the response head and the first value are written: what came meanwhile
    // goes out now. `over`: the game of that value has ended (or does not exist).
    // `sent` is the version the client now holds: what it asked to resume from may
    // be higher than anything the node has (a restored or failed-over store), and
    // keeping that would drop every later change.
    void Start(std::int64_t sent, bool over) {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        started_ = true;
        sent_ = sent;
        over_ = over;
        lastWrite_ = lastChange_ = Clock::now();
        SendNewestLocked();
    }

    // The keep-alive after `keepAlive` without a write, the end of a stream whose
    // client has not taken a write for `writeTimeout`, and of one whose game has been
    // over for `afterEnd` with nothing sent since.
    void Tick(Clock::time_point now, Clock::duration keepAlive, Clock::duration writeTimeout,
              Clock::duration afterEnd) {
        std::lock_guard lock(mutex_);
        if (closed_ || !started_) return;
        if (waiting()) {
            if (now - waitingSince_ >= writeTimeout) CloseLocked(true);
            return;
        }
        if (over_ && now - lastChange_ >= afterEnd) {
            CloseLocked(true);
            return;
        }
        if (now - lastWrite_ >= keepAlive) SendLocked(kKeepAliveEvent, nullptr);
    }

    // From any thread: no more writes, and the serving coroutine ends.
    void Close() {
        std::lock_guard lock(mutex_);
        CloseLocked(true);
    }
    // The serving coroutine's own end: nothing is left to wake.
    void CloseQuietly() {
        std::lock_guard lock(mutex_);
        CloseLocked(false);
    }
    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    // Waited on by the serving coroutine; cancelled when the stream closes.
    asio::steady_timer& ended() { return ended_; }

  private:
    // Part of a write waits for the socket.
    bool waiting() const { return !unsent_.empty(); }

    void SendLocked(const std::shared_ptr<const GameSnapshot>& snapshot) {
        // The client holds `sent_`: a patch from that version is all it needs.
        const bool next = snapshot->patchFrom == sent_ && !snapshot->patch.empty();
        sent_ = snapshot->version;
        over_ = snapshot->over;
        lastChange_ = Clock::now();
        SendLocked(next ? snapshot->patch : snapshot->event(), snapshot);
    }

    // `owner` keeps `text` alive while part of it waits.
    void SendLocked(std::string_view text, std::shared_ptr<const GameSnapshot> owner) {
        ssize_t n;
        do {
            n = ::send(descriptor_, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            CloseLocked(true);  // the client is gone
            return;
        }
        const auto now = Clock::now();
        lastWrite_ = now;
        if (n == static_cast<ssize_t>(text.size())) return;
        unsent_ = text.substr(n < 0 ? 0 : static_cast<std::size_t>(n));
        unsentOwner_ = std::move(owner);
        waitingSince_ = now;
        asio::post(strand_, [self = shared_from_this()] {
            std::lock_guard lock(self->mutex_);
            self->WriteUnsentLocked();
        });
    }

    // On the strand.
    void WriteUnsentLocked() {
        if (closed_) return;
        socket_.async_write_some(
            asio::buffer(unsent_.data(), unsent_.size()),
            [self = shared_from_this()](const beast::error_code& ec, std::size_t n) {
                self->Wrote(ec, n);
            });
    }

    // On the strand.
    void Wrote(const beast::error_code& ec, std::size_t n) {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        if (ec) {
            CloseLocked(true);
            return;
        }
        unsent_.remove_prefix(n);
        if (!unsent_.empty()) {
            WriteUnsentLocked();
            return;
        }
        unsentOwner_.reset();
        lastWrite_ = Clock::now();
        SendNewestLocked();
    }

    void SendNewestLocked() {
        if (!newest_) return;
        auto newest = std::move(newest_);
        newest_.reset();
        if (newest->version > sent_) SendLocked(newest);
    }

    void CloseLocked(bool wake) {
        if (closed_) return;
        closed_ = true;
        newest_.reset();
        if (wake) asio::post(strand_, [self = shared_from_this()] { self->ended_.cancel(); });
    }

    tcp::socket& socket_;  // the serving coroutine's; it outlives every use on the strand
    const int descriptor_;
    asio::any_io_executor strand_;
    asio::steady_timer ended_;
    mutable std::mutex mutex_;
    bool closed_ = false;
    bool started_ = false;
    std::int64_t sent_;                           // the version the client holds
    std::shared_ptr<const GameSnapshot> newest_;  // not sent yet: a write waits, or not started
    std::string_view unsent_;                     // what a waiting write has still to send
    std::shared_ptr<const GameSnapshot> unsentOwner_;
    Clock::time_point lastWrite_;
    Clock::time_point waitingSince_;
    bool over_ = false;             // the game of the last value sent is over
    Clock::time_point lastChange_;  // when the last value went out
};

// Open connections or streams per key (a client address), each key up to a limit.
class KeyedCounts {
  public:
    bool Take(const std::string& key, int limit) {
        std::lock_guard lock(mutex_);
        int& count = counts_[key];
        if (count >= limit) {
            if (count == 0) counts_.erase(key);
            return false;
        }
        ++count;
        return true;
    }
    void Give(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto it = counts_.find(key);
        if (it != counts_.end() && --it->second <= 0) counts_.erase(it);
    }

  private:
    std::mutex mutex_;
    std::unordered_map<std::string, int> counts_;
};

// One place of a key in `counts` for as long as it lives.
class KeyedSlot {
  public:
    KeyedSlot(KeyedCounts& counts, std::string key, int limit)
        : counts_(counts), key_(std::move(key)), taken_(counts.Take(key_, limit)) {}
    ~KeyedSlot() {
        if (taken_) counts_.Give(key_);
    }
    KeyedSlot(const KeyedSlot&) = delete;
    KeyedSlot& operator=(const KeyedSlot&) = delete;
    explicit operator bool() const { return taken_; }

  private:
    KeyedCounts& counts_;
    std::string key_;
    bool taken_;
};

// Counts one open connection or stream for as long as it lives.
class Slot {
  public:
    Slot(std::atomic<int>& count, int limit) : count_(count) {
        taken_ = count_.fetch_add(1) < limit;
        if (!taken_) count_.fetch_sub(1);
    }
    ~Slot() {
        if (taken_) count_.fetch_sub(1);
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    explicit operator bool() const { return taken_; }

  private:
    std::atomic<int>& count_;
    bool taken_ = false;
};

HttpResponse Unavailable(const std::string& what) {
    HttpResponse response = ErrorResponse(503, "UNAVAILABLE", "too many open " + what);
    response.headers.emplace_back("Retry-After", "1");
    return response;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// "http://host/path?q" as "/path?q": a server must take the absolute form as well.
// Empty for a target in neither form ("*", "host:port").
std::string_view OriginForm(std::string_view target) {
    if (!target.empty() && target.front() == '/') return target;
    for (std::string_view scheme : {"http://", "https://"}) {
        if (target.size() < scheme.size() ||
            !EqualsIgnoreCase(target.substr(0, scheme.size()), scheme))
            continue;
        auto path = target.find_first_of("/?", scheme.size());
        if (path == std::string_view::npos) return "/";
        if (target[path] == '?') return {};  // "/?..." cannot be pointed into the target
        return target.substr(path);
    }
    return {};
}

HttpRequest ToRequest(const http::request<http::string_body>& req) {
    HttpRequest request;
    request.method = std::string(req.method_string());
    std::string_view target = OriginForm(req.target());
    auto q = target.find('?');
    request.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) request.query = std::string(target.substr(q + 1));
    for (const auto& field : req) {
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request.body = req.body();
    return request;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// What makes a request head unusable even though it parsed; empty when it is fine.
// Any transfer coding but a lone "chunked" would leave the body's end unknown, so
// the body could run as a request of its own: it is refused and the connection closed.
std::string HeadProblem(const http::request_parser<http::string_body>& parser) {
    const auto& req = parser.get();
    if (OriginForm(req.target()).empty()) return "the request target must be a path or an http URL";
    if (req.version() >= 11 && req.count(http::field::host) == 0)
        return "an HTTP/1.1 request needs a Host header";
    if (req.count(http::field::host) > 1) return "more than one Host header";
    const auto codings = req.count(http::field::transfer_encoding);
    if (codings > 0) {
        std::string_view value = req[http::field::transfer_encoding];
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        if (codings > 1 || !EqualsIgnoreCase(value, "chunked") || !parser.chunked())
            return "the only transfer coding served is chunked";
        if (req.count(http::field::content_length) > 0)
            return "Transfer-Encoding and Content-Length together";
    }
    return {};
}

http::response<http::string_body> ToBeast(const HttpResponse& response, unsigned version,
                                          bool keepAlive) {
    http::response<http::string_body> res{static_cast<http::status>(response.status), version};
    res.set(http::field::server, "quizdor-server");
    res.set(http::field::content_type, response.contentType);
    res.set(http::field::cache_control, "no-store");
    for (const auto& [name, value] : response.headers) res.set(name, value);
    res.keep_alive(keepAlive);
    res.body() = response.body;
    res.prepare_payload();
    return res;
}

// Where the head at the start of `bytes` ends (past its empty line, CRLF or the bare
// LF the parser then refuses); 0 while it has not ended.
std::size_t HeadEnd(std::string_view bytes) {
    std::size_t end = 0;
    if (auto crlf = bytes.find("\r\n\r\n"); crlf != std::string_view::npos) end = crlf + 4;
    if (auto lf = bytes.find("\n\n"); lf != std::string_view::npos && (end == 0 || lf + 2 < end))
        end = lf + 2;
    return end;
}

// Whether the parser already refuses the start of a head (bytes that are no HTTP at
// all, a broken request line), so it is answered without waiting for the rest.
bool RefusedEarly(std::string_view bytes) {
    http::request_parser<http::empty_body> trial;
    trial.header_limit(kHeaderBytes);
    beast::error_code ec;
    trial.put(asio::buffer(bytes.data(), bytes.size()), ec);
    return ec && ec != http::error::need_more;
}

// A line of the head that starts with a space or a tab continues the one before
// (obsolete line folding). Joined, it would change what a header says, inside
// Transfer-Encoding too, so such a head is refused.
bool HasFoldedLine(std::string_view head) {
    for (auto at = head.find('\n'); at != std::string_view::npos && at + 1 < head.size();
         at = head.find('\n', at + 1)) {
        if (head[at + 1] == ' ' || head[at + 1] == '\t') return true;
    }
    return false;
}

std::string_view Trimmed(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return value;
}

std::optional<std::int64_t> ParseLastEventId(const HttpRequest& request) {
    auto header = request.Header("Last-Event-ID");
    if (!header) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(header->data(), header->data() + header->size(), value);
    if (ec != std::errc() || end != header->data() + header->size()) return std::nullopt;
    return value;
}

}  // namespace

struct HttpServer::Impl {
    Impl(const ServerOptions& o, Router& r, ChangeHub& h)
        : options(o),
          router(r),
          hub(h),
          work(static_cast<std::size_t>(std::max(1, o.workThreads))),
          control(asio::make_strand(ioc)),
          acceptor(control),
          signals(control, SIGINT, SIGTERM) {
        tcp::endpoint endpoint(asio::ip::make_address(options.host), options.port);
        acceptor.open(endpoint.protocol());
        acceptor.set_option(asio::socket_base::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen(asio::socket_base::max_listen_connections);
    }

    // Runs on `control`, the strand that also closes the acceptor, so accepting and
    // stopping never touch the acceptor from two threads at once.
    asio::awaitable<void> AcceptLoop() {
        for (;;) {
            auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(ioc), kNoThrow);
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
            if (ec) {
                // Out of descriptors and the like: back off instead of spinning.
                spdlog::warn("accept failed: {}", ec.message());
                asio::steady_timer pause(control, std::chrono::milliseconds(50));
                co_await pause.async_wait(kNoThrow);
                continue;
            }
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            auto executor = socket.get_executor();
            beast::error_code endpointError;
            const auto remote = socket.remote_endpoint(endpointError);
            std::string address = endpointError ? "" : remote.address().to_string();
            auto slot = std::make_unique<Slot>(connections, options.maxConnections);
            auto addressSlot = std::make_unique<KeyedSlot>(connectionsByAddress, address,
                                                           options.maxConnectionsPerAddress);
            const bool admitted = *slot && *addressSlot;
            if (!admitted && refusing.load() >= kMostRefusing) continue;  // closed unanswered
            asio::co_spawn(
                executor,
                admitted ? Session(std::move(socket), std::move(address), std::move(slot),
                                   std::move(addressSlot))
                : *slot  ? Refuse(std::move(socket), Unavailable("connections from this address"))
                         : Refuse(std::move(socket), Unavailable("connections")),
                [](std::exception_ptr error) {
                    if (!error) return;
                    try {
                        std::rethrow_exception(error);
                    } catch (const std::exception& e) {
                        spdlog::warn("connection ended by an error: {}", e.what());
                    }
                });
        }
    }

    // Answers `response` without reading a request and closes. What the client sent
    // is read and dropped first, so that closing does not reset the connection
    // before the client has read the answer.
    asio::awaitable<void> Refuse(tcp::socket socket, HttpResponse response) {
        Slot counted(refusing, kMostRefusing);
        beast::tcp_stream stream(std::move(socket));
        co_await WriteAndClose(stream, response);
    }

    asio::awaitable<void> WriteAndClose(beast::tcp_stream& stream, const HttpResponse& response) {
        auto res = ToBeast(response, 11, false);
        stream.expires_after(options.writeTimeout);
        auto [writeError, written] = co_await http::async_write(stream, res, kNoThrow);
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        if (writeError) co_return;
        stream.expires_after(std::chrono::seconds(1));
        char sink[1024];
        for (;;) {
            auto [readError, n] = co_await stream.async_read_some(asio::buffer(sink), kNoThrow);
            if (readError) co_return;
        }
    }

    // Reads into `buffer` until it holds a whole head (or more than a head may be, which
    // the parser then refuses); its length, or 0 for a head too large. Until the
    // request line is whole, a connection's first request must be done by
    // `lineDeadline`, past which the stream closes it.
    asio::awaitable<std::pair<beast::error_code, std::size_t>> ReadHead(
        beast::tcp_stream& stream, beast::flat_buffer& buffer,
        std::optional<std::chrono::steady_clock::time_point> lineDeadline) {
        for (;;) {
            const std::string_view bytes(static_cast<const char*>(buffer.data().data()),
                                         buffer.size());
            if (auto end = HeadEnd(bytes)) co_return std::pair{beast::error_code{}, end};
            if (bytes.size() >= kHeaderBytes || RefusedEarly(bytes))
                co_return std::pair{beast::error_code{}, 0};
            if (lineDeadline && bytes.find('\n') == std::string_view::npos)
                stream.expires_at(*lineDeadline);
            else
                stream.expires_never();
            auto [ec, n] = co_await stream.async_read_some(buffer.prepare(4096), kNoThrow);
            // The client closed in the middle of its head: that head is answered.
            if (ec == asio::error::eof) ec = http::error::partial_message;
            if (ec) co_return std::pair{ec, std::size_t{0}};
            buffer.commit(n);
        }
    }

    asio::awaitable<void> Session(tcp::socket socket, std::string remoteAddress,
                                  [[maybe_unused]] std::unique_ptr<Slot> slot,
                                  [[maybe_unused]] std::unique_ptr<KeyedSlot> addressSlot) {
        beast::tcp_stream stream(std::move(socket));
        beast::flat_buffer buffer(kReadBufferBytes);
        // The first request line must come soon after the accept: a connection that
        // sends nothing, or dribbles, gives its place back.
        std::optional<std::chrono::steady_clock::time_point> lineDeadline =
            std::chrono::steady_clock::now() +
            std::min(options.requestLineTimeout, options.idleTimeout);
        for (;;) {
            if (buffer.size() == 0) {
                if (lineDeadline)
                    stream.expires_at(*lineDeadline);
                else
                    stream.expires_after(options.idleTimeout);
                auto [ec, n] = co_await stream.async_read_some(buffer.prepare(4096), kNoThrow);
                if (ec) co_return;  // closed, or idle for too long
                buffer.commit(n);
            }
            http::request_parser<http::string_body> parser;
            parser.header_limit(kHeaderBytes);
            parser.body_limit(limits::kBodyBytes);
            // The request has begun (bytes of it are buffered): when it is not whole in
            // time, the client hears 408 before the close. The stream's own timeout
            // would close the socket first, so a timer cancels the reads instead.
            stream.expires_never();
            auto deadline = std::make_shared<bool>(false);  // set: the time is up
            auto armed = std::make_shared<bool>(true);
            asio::steady_timer timer(stream.get_executor(), options.requestTimeout);
            timer.async_wait(
                [deadline, armed, socket = &stream.socket()](const beast::error_code& ec) {
                    if (ec || !*armed) return;
                    *deadline = true;
                    beast::error_code ignored;
                    socket->cancel(ignored);
                });
            // Runs on this connection's strand like the timer, so the flag is seen.
            struct Disarm {
                std::shared_ptr<bool> armed;
                asio::steady_timer& timer;
                ~Disarm() {
                    *armed = false;
                    timer.cancel();
                }
            } disarm{armed, timer};
            auto [readError, headBytes] = co_await ReadHead(stream, buffer, lineDeadline);
            lineDeadline.reset();
            if (readError) {
                co_await RefuseBadRequest(stream, readError, *deadline, true);
                co_return;
            }
            if (headBytes > 0 &&
                HasFoldedLine({static_cast<const char*>(buffer.data().data()), headBytes})) {
                co_await WriteAndClose(stream, ErrorResponse(400, "INVALID_ARGUMENT",
                                                             "folded header lines are not served"));
                co_return;
            }
            auto [headerError, parsedBytes] =
                co_await http::async_read_header(stream, buffer, parser, kNoThrow);
            if (headerError) {
                co_await RefuseBadRequest(stream, headerError, *deadline, true);
                co_return;
            }
            if (auto problem = HeadProblem(parser); !problem.empty()) {
                co_await WriteAndClose(stream, ErrorResponse(400, "INVALID_ARGUMENT", problem));
                co_return;
            }
            if (EqualsIgnoreCase(Trimmed(parser.get()[http::field::expect]), "100-continue")) {
                http::response<http::empty_body> goOn{http::status::continue_,
                                                      parser.get().version()};
                auto [continueError, continueBytes] =
                    co_await http::async_write(stream, goOn, kNoThrow);
                if (continueError) co_return;
            }
            auto [bodyError, bodyBytes] =
                co_await http::async_read(stream, buffer, parser, kNoThrow);
            if (bodyError) {
                co_await RefuseBadRequest(stream, bodyError, *deadline, false);
                co_return;
            }
            *armed = false;
            timer.cancel();
            auto& req = parser.get();
            HttpRequest request = ToRequest(req);
            request.remoteAddress = remoteAddress;
            if (auto gameId = Router::StreamedGameId(request)) {
                auto check = co_await Offload(
                    work, [this, &request] { return router.CheckStream(request); });
                if (check.refusal) {
                    co_await WriteAndClose(stream, *check.refusal);
                    co_return;
                }
                Slot streamSlot(streams, options.maxStreams);
                if (!streamSlot) {
                    co_await WriteAndClose(stream, Unavailable("event streams"));
                    co_return;
                }
                KeyedSlot streamAddressSlot(streamsByAddress, remoteAddress,
                                            options.maxStreamsPerAddress);
                if (!streamAddressSlot) {
                    co_await WriteAndClose(stream, Unavailable("event streams from this address"));
                    co_return;
                }
                // A stream reads nothing more: its read buffer goes back now, not when
                // the stream ends (it is most of what an open stream would hold).
                buffer.consume(buffer.size());
                buffer.shrink_to_fit();
                // The caller's player counts as following the game while this is open.
                auto following = router.FollowStream(*gameId, check.caller);
                co_await ServeStream(stream, *gameId, ParseLastEventId(request), check.caller);
                co_return;
            }
            // The health check must answer while every store thread is busy.
            HttpResponse response;
            std::optional<HttpResponse> direct;
            if (Router::AnswersInline(request)) {
                response = router.Handle(request);
            } else {
                // The cheap test first: setting up a call that waits for no thread is
                // not free.
                if (router.MayHandleWithoutWaiting(request))
                    direct = co_await WithoutWaiting(request);
                if (direct) {
                    response = std::move(*direct);
                } else {
                    response =
                        co_await Offload(work, [this, &request] { return router.Handle(request); });
                }
            }
            spdlog::debug("{} {} -> {}", request.method, request.path, response.status);
            const bool keepAlive = req.keep_alive();
            auto res = ToBeast(response, req.version(), keepAlive);
            if (req.method() == http::verb::head) res.body().clear();  // keeps Content-Length
            stream.expires_after(options.writeTimeout);
            auto [writeError, written] = co_await http::async_write(stream, res, kNoThrow);
            if (writeError || !keepAlive) {
                beast::error_code ignored;
                stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
                co_return;
            }
        }
    }

    // A request that cannot be read whole: answer what went wrong when the connection
    // still works, then close. A timeout has already closed the socket.
    asio::awaitable<void> RefuseBadRequest(beast::tcp_stream& stream, beast::error_code ec,
                                           bool timedOut, bool inHeader) {
        if (timedOut) {
            co_await WriteAndClose(stream, ErrorResponse(408, "DEADLINE_EXCEEDED",
                                                         "the request was not sent in time"));
            co_return;
        }
        // Socket errors leave nobody to answer.
        if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
            ec.category() != http::make_error_code(http::error::body_limit).category()) {
            co_return;
        }
        HttpResponse response;
        if (ec == http::error::buffer_overflow) {
            response = inHeader ? ErrorResponse(431, "RESOURCE_EXHAUSTED",
                                                "the request header is too large")
                                : ErrorResponse(413, "RESOURCE_EXHAUSTED",
                                                "chunk extensions or trailers are too large");
        } else if (ec == http::error::body_limit) {
            response = ErrorResponse(413, "RESOURCE_EXHAUSTED", "the body is larger than 64 KiB");
        } else if (ec == http::error::header_limit) {
            response = ErrorResponse(431, "RESOURCE_EXHAUSTED", "the request header is too large");
        } else {
            response =
                ErrorResponse(400, "INVALID_ARGUMENT", "malformed HTTP request: " + ec.message());
        }
        co_await WriteAndClose(stream, response);
    }

    // The response of a request the store serves without a thread waiting on it (an
    // answer: from the network thread to the store's writer and back); nullopt for a
    // request that needs the blocking way.
    asio::awaitable<std::optional<HttpResponse>> WithoutWaiting(const HttpRequest& request) {
        using Result = std::optional<HttpResponse>;
        co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Result)>(
            [this, &request](auto handler) {
                // The handler and its executor leave the shared slot when the call
                // completes, so that what the store thread drops later holds neither
                // (the context may be gone by then).
                using Handler = decltype(handler);
                struct Pending {
                    asio::associated_executor_t<Handler> executor;
                    Handler handler;
                };
                auto slot = std::make_shared<std::optional<Pending>>(
                    Pending{asio::get_associated_executor(handler), std::move(handler)});
                // On the store's writer, inside the batch of its group commit: the
                // completions and fan-outs of one commit reach the loop in one post.
                auto complete = [this, slot](Result result) {
                    auto pending = std::make_shared<Pending>(std::move(**slot));
                    slot->reset();
                    PostBatch::Post(
                        loopTarget,
                        [pending, result = std::move(result)]() mutable {
                            asio::dispatch(pending->executor,
                                           [h = std::move(pending->handler),
                                            result = std::move(result)]() mutable {
                                               std::move(h)(std::move(result));
                                           });
                        },
                        // After the post: the context is still there.
                        [this] { storeCalls.End(); });
                };
                storeCalls.Begin();
                const bool started = router.HandleWithoutWaiting(
                    request, [complete](HttpResponse response) { complete(std::move(response)); });
                if (!started) {
                    Pending pending = std::move(**slot);
                    slot->reset();
                    storeCalls.End();
                    asio::post(pending.executor, [h = std::move(pending.handler)]() mutable {
                        std::move(h)(std::nullopt);
                    });
                }
            },
            asio::use_awaitable);
    }

    asio::awaitable<bool> WriteText(beast::tcp_stream& stream, std::string_view text) {
        stream.expires_after(options.writeTimeout);
        auto [ec, n] =
            co_await asio::async_write(stream, asio::buffer(text.data(), text.size()), kNoThrow);
        co_return !ec;
    }

    asio::awaitable<void> ServeStream(beast::tcp_stream& stream, std::string gameId,
                                      std::optional<std::int64_t> lastEventId,
                                      const std::string& player) {
        // A client that comes back with the version it holds gets no repeat of it.
        const std::int64_t held = lastEventId.value_or(-1);
        if (options.streamBufferKiB > 0) {
            beast::error_code ignored;
            stream.socket().set_option(
                asio::socket_base::send_buffer_size(options.streamBufferKiB * 1024), ignored);
        }
        // Until the opening is written every change is kept as the newest; start()
        // then sends it when it is newer than what the client holds.
        auto events = std::make_shared<EventStream>(stream.socket(), -1);
        struct Ending {
            Impl& impl;
            const std::shared_ptr<EventStream>& events;
            const std::string& player;
            ~Ending() {
                events->CloseQuietly();
                std::lock_guard lock(impl.openStreamsMutex);
                impl.openStreams.erase(events.get());
                auto it = impl.streamsByPlayer.find(player);
                if (it == impl.streamsByPlayer.end()) return;
                std::erase_if(it->second, [&](const auto& open) {
                    auto held = open.lock();
                    return !held || held == events;
                });
                if (it->second.empty()) impl.streamsByPlayer.erase(it);
            }
        } ending{*this, events, player};
        // Past the player's streams, its oldest makes room: a client that reconnects
        // while the server still holds its broken stream must get in.
        std::vector<std::shared_ptr<EventStream>> evicted;
        {
            std::lock_guard lock(openStreamsMutex);
            openStreams.emplace(events.get(), events);
            auto& own = streamsByPlayer[player];
            std::erase_if(own, [](const auto& open) { return open.expired(); });
            while (!own.empty() && own.size() >= static_cast<std::size_t>(
                                                     std::max(1, options.maxStreamsPerToken))) {
                if (auto oldest = own.front().lock()) evicted.push_back(std::move(oldest));
                own.pop_front();
            }
            own.push_back(events);
        }
        for (const auto& oldest : evicted) oldest->Close();
        auto subscription = hub.Subscribe(gameId, events);
        auto first = co_await Offload(work, [this, &gameId] { return hub.Current(gameId); });

        std::int64_t sent = held;
        std::string opening(kStreamHeader);
        if (first->version != sent) {
            opening += first->event();
            sent = first->version;
        } else {
            // A client back with the newest version gets no put; a keep-alive tells it
            // at once that the stream is up again.
            opening += kKeepAliveEvent;
        }
        if (!co_await WriteText(stream, opening)) co_return;
        stream.expires_never();

        // A client never sends on a stream; a read that completes means it closed (or
        // broke the protocol), so the stream ends at once instead of holding its place
        // until the next keep-alive write fails.
        auto sink = std::make_shared<std::array<char, 64>>();
        stream.socket().async_read_some(
            asio::buffer(*sink),
            [sink, events](beast::error_code, std::size_t) { events->Close(); });

        events->Start(sent, first->over);
        if (events->closed()) co_return;
        co_await events->ended().async_wait(kNoThrow);
    }

    // Keep-alives and slow clients of every open stream, from one timer.
    asio::awaitable<void> SweepStreams() {
        using Clock = EventStream::Clock;
        const Clock::duration keepAlive = options.keepAliveInterval;
        const Clock::duration writeTimeout = options.writeTimeout;
        const Clock::duration afterEnd = options.streamAfterEnd;
        const auto period = std::max<Clock::duration>(
            std::chrono::milliseconds(10), std::min({keepAlive, writeTimeout, afterEnd}) / 4);
        asio::steady_timer timer(control);
        std::vector<std::shared_ptr<EventStream>> open;
        for (;;) {
            timer.expires_after(period);
            auto [ec] = co_await timer.async_wait(kNoThrow);
            if (ec) co_return;
            open.clear();
            {
                std::lock_guard lock(openStreamsMutex);
                open.reserve(openStreams.size());
                for (const auto& [raw, events] : openStreams) open.push_back(events);
            }
            const auto now = Clock::now();
            for (const auto& events : open) events->Tick(now, keepAlive, writeTimeout, afterEnd);
        }
    }

    // Where other threads hand work to the network threads: each change's fan-out (one
    // handler delivers it to all of the game's streams) and each answer's completion.
    // Revoked before the context goes, once no store call is in flight.
    struct LoopTarget final : PostTarget {
        void PostAll(std::vector<std::function<void()>> work) override {
            std::lock_guard lock(mutex);
            if (!ioc) return;  // the server is gone: so are its streams
            asio::post(*ioc, [work = std::move(work)] {
                for (const auto& w : work) w();
            });
        }
        std::mutex mutex;
        asio::io_context* ioc = nullptr;
    };
    std::shared_ptr<LoopTarget> loopTarget = std::make_shared<LoopTarget>();

    ServerOptions options;
    Router& router;
    ChangeHub& hub;
    // Before the context: the coroutine frames it destroys still count themselves out.
    std::atomic<int> connections{0};
    std::atomic<int> streams{0};
    std::mutex openStreamsMutex;
    std::unordered_map<EventStream*, std::shared_ptr<EventStream>> openStreams;
    // Each player's open streams, oldest first; under openStreamsMutex.
    std::unordered_map<std::string, std::deque<std::weak_ptr<EventStream>>> streamsByPlayer;
    KeyedCounts connectionsByAddress;
    KeyedCounts streamsByAddress;
    // Refusals being answered; past the most, a connection over the cap is closed
    // without an answer, so a flood cannot use up the reserved descriptors.
    static constexpr int kMostRefusing = kReservedDescriptors / 2;
    std::atomic<int> refusing{0};
    // Store calls that will post their completion into `ioc`: it must outlive them.
    InFlight storeCalls;
    asio::thread_pool work;
    asio::io_context ioc;
    asio::strand<asio::io_context::executor_type> control;
    tcp::acceptor acceptor;
    asio::signal_set signals;
    std::atomic<bool> stopped{false};
};

void CheckTimings(const ServerOptions& options) {
    using std::chrono::milliseconds;
    struct Timing {
        const char* option;
        milliseconds value, least;
    };
    const milliseconds most = std::chrono::hours(1);
    const Timing timings[] = {
        {"--idle-timeout-ms", options.idleTimeout, milliseconds(100)},
        {"--request-line-timeout-ms", options.requestLineTimeout, milliseconds(100)},
        {"--stream-after-end-ms", options.streamAfterEnd, milliseconds(100)},
        {"--request-timeout-ms", options.requestTimeout, milliseconds(100)},
        {"--write-timeout-ms", options.writeTimeout, milliseconds(100)},
        {"--keepalive-ms", options.keepAliveInterval, milliseconds(100)},
    };
    if (options.streamBufferKiB != 0 &&
        (options.streamBufferKiB < 4 || options.streamBufferKiB > 64 * 1024)) {
        throw std::invalid_argument("--stream-buffer-kib must be from 4 to 65536 (or 0), not " +
                                    std::to_string(options.streamBufferKiB));
    }
    for (const auto& t : timings) {
        if (t.value < t.least || t.value > most) {
            throw std::invalid_argument(
                std::string(t.option) + " must be from " + std::to_string(t.least.count()) +
                " to " + std::to_string(most.count()) + ", not " + std::to_string(t.value.count()));
        }
    }
}

HttpServer::HttpServer(const ServerOptions& options, Router& router, ChangeHub& hub)
    : impl_(std::make_unique<Impl>(options, router, hub)) {
    impl_->loopTarget->ioc = &impl_->ioc;
    hub.SetFanOut([target = std::shared_ptr<PostTarget>(impl_->loopTarget)](
                      std::shared_ptr<const GameSnapshot> snapshot,
                      std::vector<std::shared_ptr<StreamWaiter>> streams) {
        PostBatch::Post(target, [snapshot = std::move(snapshot), streams = std::move(streams)] {
            for (const auto& stream : streams) stream->Deliver(snapshot);
        });
    });
}

HttpServer::~HttpServer() {
    {
        // Left set on the hub: changes after this are dropped, none delivered inline to
        // a stream whose socket is going.
        std::lock_guard lock(impl_->loopTarget->mutex);
        impl_->loopTarget->ioc = nullptr;
    }
    Stop();
    // In-flight store calls finish; their completions land on the stopped context and
    // are dropped with it.
    impl_->work.join();
}

std::uint16_t HttpServer::port() const {
    return impl_->acceptor.local_endpoint().port();
}

void HttpServer::Run() {
    auto& ioc = impl_->ioc;
    impl_->signals.async_wait([this](const beast::error_code& ec, int signal) {
        if (!ec) spdlog::info("signal {} received, shutting down", signal);
        Stop();
    });
    asio::co_spawn(impl_->control, impl_->AcceptLoop(), asio::detached);
    asio::co_spawn(impl_->control, impl_->SweepStreams(), asio::detached);
    std::vector<std::thread> threads;
    for (int i = 1; i < std::max(1, impl_->options.ioThreads); ++i)
        threads.emplace_back([&ioc] { ioc.run(); });
    ioc.run();
    for (auto& t : threads) t.join();
    impl_->storeCalls.WaitForNone();
}

void HttpServer::Stop() {
    if (impl_->stopped.exchange(true)) return;
    asio::post(impl_->control, [impl = impl_.get()] {
        beast::error_code ignored;
        impl->acceptor.close(ignored);
        impl->signals.cancel(ignored);
        impl->ioc.stop();
    });
}

}  // namespace quizdor::server
