#include "tests/server/kit/http_client.h"

#include <boost/asio.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <stdexcept>

namespace quizdor::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

template <typename Fields>
void CopyHeaders(const Fields& fields, HttpResult& out) {
    for (const auto& field : fields)
        out.headers[Lower(std::string(field.name_string()))] = std::string(field.value());
}

http::request<http::string_body> MakeRequest(const std::string& method, const std::string& target,
                                             const Headers& headers, const std::string& body,
                                             bool keepAlive) {
    http::request<http::string_body> req;
    req.method_string(method);
    req.target(target);
    req.version(11);
    req.set(http::field::host, "127.0.0.1");
    for (const auto& [name, value] : headers) req.set(name, value);
    req.keep_alive(keepAlive);
    if (!body.empty() || method == "POST") {
        req.body() = body;
        req.prepare_payload();
    }
    return req;
}

// Runs `op` on `ioc` for at most `timeout`. Nothing when the time ran out (the
// call is cancelled first); the call's exception otherwise.
template <typename T>
std::optional<T> RunFor(asio::io_context& ioc, AsyncClient& client, asio::awaitable<T> op,
                        std::chrono::milliseconds timeout) {
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    asio::co_spawn(ioc, std::move(op), [&](std::exception_ptr e, T value) {
        done = true;
        error = e;
        if (!e) result = std::move(value);
    });
    ioc.restart();
    ioc.run_for(timeout);
    if (!done) {
        client.Cancel();
        ioc.restart();
        ioc.run();
        return std::nullopt;
    }
    if (error) std::rethrow_exception(error);
    return result;
}

}  // namespace

SseEvent ParseEvent(std::string_view block) {
    SseEvent e;
    std::size_t pos = 0;
    while (pos <= block.size()) {
        auto nl = block.find('\n', pos);
        if (nl == std::string_view::npos) nl = block.size();
        std::string_view line = block.substr(pos, nl - pos);
        if (line.rfind("event: ", 0) == 0) e.event = std::string(line.substr(7));
        if (line.rfind("id: ", 0) == 0) e.id = std::stoll(std::string(line.substr(4)));
        if (line.rfind("data: ", 0) == 0) e.data += line.substr(6);
        pos = nl + 1;
    }
    return e;
}

struct AsyncClient::Impl {
    explicit Impl(asio::any_io_executor executor) : stream(std::move(executor)) {}
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    std::string events;  // bytes of an open event stream not yet handed out
};

AsyncClient::AsyncClient(asio::any_io_executor executor)
    : impl_(std::make_unique<Impl>(std::move(executor))) {}

AsyncClient::~AsyncClient() = default;

asio::awaitable<bool> AsyncClient::Connect(std::uint16_t port) {
    tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    co_await impl_->stream.async_connect(endpoint, asio::use_awaitable);
    impl_->stream.socket().set_option(tcp::no_delay(true));
    co_return true;
}

asio::awaitable<HttpResult> AsyncClient::Request(std::string method, std::string target,
                                                 Headers headers, std::string body,
                                                 bool keepAlive) {
    auto req = MakeRequest(method, target, headers, body, keepAlive);
    co_await http::async_write(impl_->stream, req, asio::use_awaitable);
    http::response_parser<http::string_body> parser;
    parser.body_limit(16 * 1024 * 1024);
    parser.skip(method == "HEAD");  // the answer to HEAD has a length but no body
    co_await http::async_read(impl_->stream, impl_->buffer, parser, asio::use_awaitable);
    HttpResult result;
    result.status = static_cast<int>(parser.get().result_int());
    CopyHeaders(parser.get(), result);
    result.body = std::move(parser.get().body());
    co_return result;
}

asio::awaitable<HttpResult> AsyncClient::OpenStream(std::string target, Headers headers) {
    headers.emplace_back("Accept", "text/event-stream");
    auto req = MakeRequest("GET", target, headers, {}, true);
    co_await http::async_write(impl_->stream, req, asio::use_awaitable);
    http::response_parser<http::empty_body> parser;
    co_await http::async_read_header(impl_->stream, impl_->buffer, parser, asio::use_awaitable);
    HttpResult result;
    result.status = static_cast<int>(parser.get().result_int());
    CopyHeaders(parser.get(), result);
    // The stream's body has no length: what follows the head is read as it comes.
    impl_->events.append(beast::buffers_to_string(impl_->buffer.data()));
    impl_->buffer.consume(impl_->buffer.size());
    co_return result;
}

asio::awaitable<SseEvent> AsyncClient::NextEvent() {
    auto& events = impl_->events;
    std::size_t end;
    while ((end = events.find("\n\n")) == std::string::npos) {
        char chunk[16384];
        std::size_t n =
            co_await impl_->stream.async_read_some(asio::buffer(chunk), asio::use_awaitable);
        events.append(chunk, n);
    }
    SseEvent event = ParseEvent(std::string_view(events).substr(0, end));
    events.erase(0, end + 2);
    co_return event;
}

asio::awaitable<bool> AsyncClient::WaitForClose() {
    for (;;) {
        char chunk[16384];
        auto [ec, n] = co_await impl_->stream.async_read_some(asio::buffer(chunk),
                                                              asio::as_tuple(asio::use_awaitable));
        if (ec) co_return ec == asio::error::eof || ec == asio::error::connection_reset;
        impl_->events.append(chunk, n);
    }
}

void AsyncClient::Cancel() {
    impl_->stream.cancel();
}

HttpClient::HttpClient(std::uint16_t port, std::chrono::milliseconds timeout)
    : client_(std::make_unique<AsyncClient>(ioc_.get_executor())) {
    if (!RunFor(ioc_, *client_, client_->Connect(port), timeout))
        throw std::runtime_error("connecting to 127.0.0.1:" + std::to_string(port) + " timed out");
}

HttpClient::~HttpClient() = default;

HttpResult HttpClient::Request(const std::string& method, const std::string& target,
                               const Headers& headers, const std::string& body,
                               std::chrono::milliseconds timeout) {
    auto r = RunFor(ioc_, *client_, client_->Request(method, target, headers, body), timeout);
    if (!r) throw std::runtime_error("no answer to " + method + " " + target + " in time");
    return *r;
}

HttpResult HttpClient::OpenStream(const std::string& target, const Headers& headers,
                                  std::chrono::milliseconds timeout) {
    auto r = RunFor(ioc_, *client_, client_->OpenStream(target, headers), timeout);
    if (!r) throw std::runtime_error("no response head for " + target + " in time");
    return *r;
}

std::optional<SseEvent> HttpClient::NextEvent(std::chrono::milliseconds timeout) {
    return RunFor(ioc_, *client_, client_->NextEvent(), timeout);
}

bool HttpClient::ClosedWithin(std::chrono::milliseconds timeout) {
    return RunFor(ioc_, *client_, client_->WaitForClose(), timeout).value_or(false);
}

HttpResult Request(std::uint16_t port, const std::string& method, const std::string& target,
                   const Headers& headers, const std::string& body) {
    asio::io_context ioc;
    AsyncClient client(ioc.get_executor());
    if (!RunFor(ioc, client, client.Connect(port), 5s))
        throw std::runtime_error("connecting to 127.0.0.1:" + std::to_string(port) + " timed out");
    auto r = RunFor(ioc, client, client.Request(method, target, headers, body, false), 5s);
    if (!r) throw std::runtime_error("no answer to " + method + " " + target + " in time");
    return *r;
}

nlohmann::json FollowedNode::Followed(const nlohmann::json& node) {
    FollowedNode held;
    held.Apply({"put", 0, nlohmann::json({{"path", "/"}, {"data", node}}).dump()});
    return held.value_;
}

bool FollowedNode::Apply(const SseEvent& e) {
    if (e.event != "put" && e.event != "patch") return false;
    auto event = nlohmann::json::parse(e.data, nullptr, false);
    if (!event.is_object() || event.value("path", "") != "/" || !event.contains("data"))
        throw std::runtime_error("not a change of the whole node: " + e.data.substr(0, 200));
    auto& data = event["data"];
    if (e.event == "put") {
        if (!data.is_object()) {
            value_ = std::move(data);
            version_ = e.id;
            return true;
        }
        value_ = nlohmann::json::object();
    } else if (!data.is_object() || !value_.is_object()) {
        throw std::runtime_error("a patch without an object to apply it to: " +
                                 e.data.substr(0, 200));
    }
    for (auto& [key, member] : data.items()) {
        if (member.is_null()) {
            value_.erase(key);
        } else {
            value_[key] = std::move(member);
        }
    }
    version_ = e.id;
    return true;
}

}  // namespace quizdor::test
