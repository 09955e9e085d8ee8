#include "net/cloud_client.h"

#include "engine/log.h"
#include "net/http_client.h"
#include "net/sse_parser.h"

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace quizdor::net {

namespace log = eng::log;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace detail {

struct ListenerState {
    std::string path;
    std::function<void(const Value&)> onValue;
    std::function<void(const std::string&)> onError;

    // Held while a callback runs; Remove() takes it, so once it has set `removed` no
    // callback is running or will start. Recursive: a callback may remove its own
    // listener.
    std::recursive_mutex callMutex;
    std::atomic<bool> removed{false};
    std::atomic<bool> connected{false};

    // Worker thread only.
    RequestId request = 0;
    TaskId watchdog = 0;
    TaskId reconnect = 0;
    std::optional<std::string> lastEventId;
    Value value;
    milliseconds backoff{0};
    Clock::time_point lastActivity;
    std::unique_ptr<SseParser> parser;
    bool gotEvent = false;

    template <typename F>
    void Callback(F&& f) {
        std::lock_guard lock(callMutex);
        if (removed.load()) return;
        try {
            f();
        } catch (const std::exception& e) {
            log::Error("cloud listener on '{}': callback failed: {}", path, e.what());
        }
    }
};

struct TokenOutcome {
    std::optional<std::string> token;
    int generation = 0;
    CallOutcome failure;  // when there is no token
};

struct CloudImpl {
    explicit CloudImpl(CloudOptions o) : options(std::move(o)) {
        while (!options.serverUrl.empty() && options.serverUrl.back() == '/')
            options.serverUrl.pop_back();
    }

    // A function call, or (with `raw` set) a plain request to `path`.
    struct Call {
        std::string name;
        std::string body;
        std::function<void(CallOutcome)> done;
        bool retried = false;
        std::string method = "POST", path;
        Headers headers;
        std::function<void(RequestOutcome)> raw;
        bool anonymous = false;  // sent without the device's token
    };

    std::filesystem::path tokenPath() const {
        return options.dataFolder / CloudClient::kTokenFileName;
    }
    std::optional<std::string> ReadTokenFile();
    bool WriteTokenFile(const std::string& token);

    // Identity, on the worker thread.
    void WithToken(std::function<void(const TokenOutcome&)> then);
    void RegisterDevice();
    void ProbeRefusedToken();
    void SettleWaiters(const TokenOutcome& outcome);

    // Calls.
    void Attempt(std::shared_ptr<Call> call);
    void Send(std::shared_ptr<Call> call, const std::string& token, int generation);
    void Complete(const std::shared_ptr<Call>& call, CallOutcome outcome);
    void CompleteRaw(const std::shared_ptr<Call>& call, RequestOutcome outcome);

    // Streams.
    void Connect(const std::shared_ptr<ListenerState>& s);
    void Open(const std::shared_ptr<ListenerState>& s, const std::optional<std::string>& token);
    bool OnStreamData(const std::shared_ptr<ListenerState>& s, std::string_view chunk);
    void OnStreamEvent(const std::shared_ptr<ListenerState>& s, const SseEvent& event);
    void OnStreamEnd(const std::shared_ptr<ListenerState>& s, const HttpResponse& response);
    void ArmWatchdog(const std::shared_ptr<ListenerState>& s, milliseconds delay);
    void Lost(const std::shared_ptr<ListenerState>& s, const std::string& reason);
    void Stop(const std::shared_ptr<ListenerState>& s);

    CloudOptions options;
    std::atomic<bool> mustReregister{false};  // as the last function call's outcome said
    std::atomic<int> pending{0};
    void AddPending(int delta) {
        pending += delta;
        detail::AdjustNetworkPending(delta);
    }

    // Worker thread only.
    std::optional<std::string> token;
    int generation = 0;
    bool triedTokenFile = false;
    bool registering = false;
    bool rejectionLogged = false;
    std::optional<std::string> refusedToken;  // answered 401; kept until registering settles
    std::vector<std::function<void(const TokenOutcome&)>> waiters;

    HttpClient http;  // last: destroyed first, so its worker stops before the state above goes
};

namespace {

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The failure a response stands for: the server's message when its error body says
// one, else the status or transport error.
CallOutcome FailureOf(const HttpResponse& response) {
    CallOutcome outcome;
    outcome.httpStatus = response.status;
    if (!response.error.empty()) {
        outcome.status = response.timedOut ? "DEADLINE_EXCEEDED" : "UNAVAILABLE";
        outcome.error = response.error;
        return outcome;
    }
    auto body = json::parse(response.body, nullptr, false);
    if (body.is_object() && body.contains("error") && body["error"].is_object()) {
        const auto& e = body["error"];
        if (e.contains("status") && e["status"].is_string()) outcome.status = e["status"];
        if (e.contains("message") && e["message"].is_string()) outcome.error = e["message"];
    }
    if (outcome.error.empty()) outcome.error = "HTTP " + std::to_string(response.status);
    return outcome;
}

// Where `path` ("/", "/players/p1") points in `root`, made as needed.
void SetAt(Value& root, std::string_view path, Value value) {
    std::vector<std::string> parts;
    while (!path.empty()) {
        auto slash = path.find('/');
        auto part = path.substr(0, slash);
        if (!part.empty()) parts.emplace_back(part);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    if (parts.empty()) {
        root = std::move(value);
        return;
    }
    // The node's rule for "questions" holds for a value written there directly too.
    if (parts.back() == "questions" && value.IsList()) {
        Value::Table table;
        std::size_t i = 0;
        for (auto& item : value.AsList()) table.emplace(std::to_string(i++), std::move(item));
        value = std::move(table);
    }
    Value* node = &root;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (!node->IsTable()) *node = Value::Table{};
        node = &node->AsTable()[parts[i]];
    }
    if (!node->IsTable()) *node = Value::Table{};
    auto& table = node->AsTable();
    if (value.IsNull()) {
        table.erase(parts.back());
    } else {
        table[parts.back()] = std::move(value);
    }
}

}  // namespace

std::optional<std::string> CloudImpl::ReadTokenFile() {
    const auto path = tokenPath();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    // A copy restored with looser permissions is tightened before it is used.
    if (fstat(fd, &info) == 0 && (info.st_mode & 077) != 0) fchmod(fd, 0600);
    std::string text(4096, '\0');
    ssize_t n = ::read(fd, text.data(), text.size());
    ::close(fd);
    if (n <= 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(n));
    auto value = Trimmed(text);
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

bool CloudImpl::WriteTokenFile(const std::string& secret) {
    std::error_code ec;
    std::filesystem::create_directories(options.dataFolder, ec);
    const auto path = tokenPath();
    const auto temp = path.string() + ".tmp";
    // Created 0600 (and fchmod'ed, whatever the umask), written whole, then renamed
    // over the old one, so a crash never leaves half a token.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = fchmod(fd, 0600) == 0;
    std::string text = secret + "\n";
    ok = ok && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ok && fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

void CloudImpl::WithToken(std::function<void(const TokenOutcome&)> then) {
    if (token) {
        then(TokenOutcome{token, generation, {}});
        return;
    }
    if (!triedTokenFile) {
        triedTokenFile = true;
        if ((token = ReadTokenFile())) {
            ++generation;
            then(TokenOutcome{token, generation, {}});
            return;
        }
    }
    waiters.push_back(std::move(then));
    if (!registering) RegisterDevice();
}

void CloudImpl::RegisterDevice() {
    registering = true;
    HttpRequest request;
    request.method = "POST";
    request.url = options.serverUrl + "/auth/device";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = json({{"deviceId", options.deviceId}}).dump();
    request.timeout = options.callTimeout;
    http.Send(std::move(request), [this](HttpResponse response) {
        registering = false;
        TokenOutcome outcome;
        if (response.ok()) {
            auto body = json::parse(response.body, nullptr, false);
            if (body.is_object() && body.contains("token") && body["token"].is_string() &&
                !body["token"].get<std::string>().empty()) {
                token = body["token"].get<std::string>();
                ++generation;
                rejectionLogged = false;
                if (!WriteTokenFile(*token)) {
                    log::Warn("cloud: cannot write the device token to {}; it lasts until quit",
                              tokenPath().string());
                }
                outcome.token = token;
                outcome.generation = generation;
            } else {
                outcome.failure.httpStatus = response.status;
                outcome.failure.status = "INTERNAL";
                outcome.failure.error = "registering the device: the answer holds no token";
            }
        } else if (response.status == 409 && refusedToken) {
            // The server knows this device, yet refused its token: the refusal may have
            // been about the call (a payload naming another player), not the token.
            registering = true;  // still settling who we are
            ProbeRefusedToken();
            return;
        } else if (response.status == 409) {
            if (!rejectionLogged) {
                rejectionLogged = true;
                log::Error(
                    "cloud: the server already knows device id '{}' under another token (its "
                    "token file {} is gone or stale); the device must be re-registered: "
                    "quizdor-server devices reset {}",
                    options.deviceId, tokenPath().string(), options.deviceId);
            }
            outcome.failure = FailureOf(response);
            outcome.failure.mustReregister = true;
            outcome.failure.error =
                "this device is registered with another token and must be re-registered";
        } else {
            outcome.failure = FailureOf(response);
            outcome.failure.error = "registering the device: " + outcome.failure.error;
        }
        refusedToken.reset();
        SettleWaiters(outcome);
    });
}

void CloudImpl::ProbeRefusedToken() {
    HttpRequest request;
    request.method = "POST";
    request.url = options.serverUrl + "/functions/getGames";
    request.headers = {{"Content-Type", "application/json"},
                       {"Authorization", "Bearer " + *refusedToken}};
    request.body = R"({"data":null})";
    request.timeout = options.callTimeout;
    http.Send(std::move(request), [this](HttpResponse response) {
        registering = false;
        TokenOutcome outcome;
        if (response.status != 401) {
            // Accepted, or no verdict (unreachable, 5xx): the token stays.
            token = std::move(refusedToken);
            ++generation;
            if (response.ok()) {
                outcome.token = token;
                outcome.generation = generation;
            } else {
                outcome.failure = FailureOf(response);
            }
        } else {
            if (!rejectionLogged) {
                rejectionLogged = true;
                log::Error(
                    "cloud: the server refuses this device's token and already knows device "
                    "id '{}'; the device must be re-registered: quizdor-server devices reset {}",
                    options.deviceId, options.deviceId);
            }
            outcome.failure = FailureOf(response);
            outcome.failure.mustReregister = true;
            outcome.failure.error =
                "this device is registered with another token and must be re-registered";
        }
        refusedToken.reset();
        SettleWaiters(outcome);
    });
}

void CloudImpl::SettleWaiters(const TokenOutcome& outcome) {
    auto ready = std::move(waiters);
    waiters.clear();
    for (auto& then : ready) then(outcome);
}

void CloudImpl::Attempt(std::shared_ptr<Call> call) {
    if (call->anonymous) {
        Send(call, "", generation);
        return;
    }
    WithToken([this, call](const TokenOutcome& t) {
        if (!t.token) {
            if (call->raw) {
                RequestOutcome outcome;
                outcome.error = t.failure.error.empty() ? "no device token" : t.failure.error;
                outcome.mustReregister = t.failure.mustReregister;
                CompleteRaw(call, std::move(outcome));
            } else {
                Complete(call, t.failure);
            }
            return;
        }
        Send(call, *t.token, t.generation);
    });
}

void CloudImpl::Send(std::shared_ptr<Call> call, const std::string& secret, int tokenGeneration) {
    HttpRequest request;
    request.method = call->method;
    request.url = call->raw ? options.serverUrl + call->path
                            : options.serverUrl + "/functions/" + PercentEncode(call->name);
    if (!secret.empty()) request.headers = {{"Authorization", "Bearer " + secret}};
    if (!call->body.empty()) request.headers.emplace_back("Content-Type", "application/json");
    request.headers.insert(request.headers.end(), call->headers.begin(), call->headers.end());
    request.body = call->body;
    request.timeout = options.callTimeout;
    request.maxResponseBytes = kMaxJsonBytes;
    http.Send(std::move(request), [this, call, tokenGeneration](HttpResponse response) {
        if (response.status == 401 && !call->retried && !call->anonymous) {
            call->retried = true;
            // Only the first call refused under this token drops it; later ones
            // simply wait for, or use, the new one.
            if (tokenGeneration == generation && token) {
                refusedToken = std::move(token);
                token.reset();
                log::Warn(
                    "cloud: '{}' was refused as unauthenticated; registering the device "
                    "again",
                    call->name);
            }
            Attempt(call);
            return;
        }
        if (call->raw) {
            RequestOutcome outcome;
            outcome.httpStatus = response.error.empty() ? response.status : 0;
            outcome.error = response.error;
            outcome.body = std::move(response.body);
            outcome.headers = std::move(response.headers);
            CompleteRaw(call, std::move(outcome));
            return;
        }
        if (!response.ok()) {
            Complete(call, FailureOf(response));
            return;
        }
        CallOutcome outcome;
        outcome.httpStatus = response.status;
        auto body = json::parse(response.body, nullptr, false);
        if (!body.is_object() || !body.contains("result")) {
            outcome.status = "INTERNAL";
            outcome.error = "'" + call->name + "' answered without a result";
            Complete(call, outcome);
            return;
        }
        const auto& result = body["result"];
        outcome.ok = true;
        if (result.is_string()) {
            outcome.result = result.get<std::string>();
        } else if (!result.is_null()) {
            outcome.result = result.dump();
        }
        Complete(call, outcome);
    });
}

void CloudImpl::Complete(const std::shared_ptr<Call>& call, CallOutcome outcome) {
    mustReregister.store(outcome.mustReregister);
    try {
        call->done(std::move(outcome));
    } catch (const std::exception& e) {
        log::Error("cloud: the handler of '{}' failed: {}", call->name, e.what());
    }
    AddPending(-1);
}

void CloudImpl::CompleteRaw(const std::shared_ptr<Call>& call, RequestOutcome outcome) {
    try {
        call->raw(std::move(outcome));
    } catch (const std::exception& e) {
        log::Error("cloud: the handler of {} {} failed: {}", call->method, call->path, e.what());
    }
    AddPending(-1);
}

void CloudImpl::Connect(const std::shared_ptr<ListenerState>& s) {
    s->reconnect = 0;
    if (s->removed) return;
    // The server reads the node only to a valid token. A registration that fails
    // still opens the stream: its 401 drops the token and the back-off retries,
    // registering again, so the match screen follows its game once the server can.
    WithToken([this, s](const TokenOutcome& t) {
        if (!s->removed) Open(s, t.token);
    });
}

void CloudImpl::Open(const std::shared_ptr<ListenerState>& s,
                     const std::optional<std::string>& secret) {
    HttpRequest request;
    request.url = options.serverUrl + "/db/" + s->path;
    request.headers = {{"Accept", "text/event-stream"}, {"Cache-Control", "no-cache"}};
    if (secret) request.headers.emplace_back("Authorization", "Bearer " + *secret);
    if (s->lastEventId) request.headers.emplace_back("Last-Event-ID", *s->lastEventId);
    request.timeout = milliseconds(0);
    request.maxResponseBytes = kMaxJsonBytes;
    request.background = true;
    s->parser = std::make_unique<SseParser>(kMaxJsonBytes);
    s->gotEvent = false;
    request.onData = [this, s](std::string_view chunk) { return OnStreamData(s, chunk); };
    s->lastActivity = Clock::now();
    s->request = http.Send(std::move(request), [this, s](HttpResponse r) { OnStreamEnd(s, r); });
    ArmWatchdog(s, options.streamIdleTimeout);
}

bool CloudImpl::OnStreamData(const std::shared_ptr<ListenerState>& s, std::string_view chunk) {
    if (s->removed) return false;
    s->connected = true;
    std::vector<SseEvent> events;
    if (!s->parser->Feed(chunk, events)) {
        s->Callback([&] { s->onError("the stream sent an event over 1 MB"); });
        return false;
    }
    for (const auto& event : events) {
        s->lastActivity = Clock::now();
        if (!s->gotEvent) {
            s->gotEvent = true;
            s->backoff = milliseconds(0);  // a working connection starts the back-off over
        }
        if (event.id) s->lastEventId = event.id;
        OnStreamEvent(s, event);
        if (s->removed) return false;
    }
    return true;
}

void CloudImpl::OnStreamEvent(const std::shared_ptr<ListenerState>& s, const SseEvent& event) {
    if (event.type != "put" && event.type != "patch") return;  // keep-alive and the like
    auto parsed = ParseJson(event.data);
    std::string problem;
    if (!parsed.ok()) {
        problem = parsed.error;
    } else if (!parsed.value.IsTable() || !parsed.value.Find("path") ||
               !parsed.value.At("path").IsString() || !parsed.value.Find("data")) {
        problem = "expected {\"path\": text, \"data\": value}";
    } else if (event.type == "patch" && !parsed.value.At("data").IsTable()) {
        problem = "a patch must carry a table";
    }
    if (!problem.empty()) {
        s->Callback([&] { s->onError("unusable '" + event.type + "' event: " + problem); });
        return;
    }
    const std::string& path = parsed.value.At("path").AsString();
    auto& data = parsed.value.AsTable()["data"];
    if (event.type == "put") {
        // A null member is an absent one, as a patch's null removes it: the value a
        // stream of patches builds is the value a fresh put gives.
        if (data.IsTable())
            std::erase_if(data.AsTable(), [](const auto& m) { return m.second.IsNull(); });
        SetAt(s->value, path, std::move(data));
    } else {
        for (auto& [key, item] : data.AsTable()) {
            SetAt(s->value, path + "/" + key, std::move(item));
        }
    }
    s->Callback([&] { s->onValue(s->value); });
}

void CloudImpl::OnStreamEnd(const std::shared_ptr<ListenerState>& s, const HttpResponse& r) {
    s->request = 0;
    s->connected = false;
    if (s->watchdog) http.CancelTask(s->watchdog);
    s->watchdog = 0;
    if (s->removed) return;
    if (!r.error.empty() || r.status < 200 || r.status >= 300) {
        auto failure = FailureOf(r);
        // A path the server will never serve is not worth reconnecting to.
        if (r.error.empty() && (r.status == 400 || r.status == 404)) {
            s->Callback([&] { s->onError("listening to '" + s->path + "': " + failure.error); });
            return;
        }
        if (r.status == 401 && token) token.reset();
        Lost(s, failure.error);
        return;
    }
    Lost(s, "the server closed the stream");
}

void CloudImpl::ArmWatchdog(const std::shared_ptr<ListenerState>& s, milliseconds delay) {
    s->watchdog = http.Post(delay, [this, s] {
        s->watchdog = 0;
        if (s->removed || !s->request) return;
        auto quiet = std::chrono::duration_cast<milliseconds>(Clock::now() - s->lastActivity);
        if (quiet < options.streamIdleTimeout) {
            ArmWatchdog(s, options.streamIdleTimeout - quiet);
            return;
        }
        http.Cancel(s->request);
        s->request = 0;
        s->connected = false;
        Lost(s, "no event for " + std::to_string(options.streamIdleTimeout.count()) + " ms");
    });
}

void CloudImpl::Lost(const std::shared_ptr<ListenerState>& s, const std::string& reason) {
    s->backoff = s->backoff.count() == 0 ? options.reconnectFirst
                                         : std::min(s->backoff * 2, options.reconnectMax);
    auto delay = s->backoff;
    s->Callback([&] {
        s->onError("connection to '" + s->path + "' lost (" + reason + "); reconnecting in " +
                   std::to_string(delay.count()) + " ms");
    });
    if (s->removed) return;
    s->reconnect = http.Post(delay, [this, s] { Connect(s); });
}

void CloudImpl::Stop(const std::shared_ptr<ListenerState>& s) {
    if (s->request) http.Cancel(s->request);
    if (s->watchdog) http.CancelTask(s->watchdog);
    if (s->reconnect) http.CancelTask(s->reconnect);
    s->request = s->watchdog = s->reconnect = 0;
    s->connected = false;
}

}  // namespace detail

ListenerHandle& ListenerHandle::operator=(ListenerHandle&& other) noexcept {
    if (this != &other) {
        Remove();
        state_ = std::move(other.state_);
        client_ = std::move(other.client_);
    }
    return *this;
}

void ListenerHandle::Remove() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->callMutex);
        state_->removed = true;
    }
    if (auto client = client_.lock()) {
        client->http.Post(milliseconds(0), [impl = client.get(), s = state_] { impl->Stop(s); });
    }
    state_.reset();
    client_.reset();
}

bool ListenerHandle::Connected() const {
    return state_ && state_->connected.load();
}

CloudClient::CloudClient(CloudOptions options)
    : impl_(std::make_shared<detail::CloudImpl>(std::move(options))) {}

CloudClient::~CloudClient() {
    Shutdown();
}

void CloudClient::CallFunction(std::string name, std::optional<Value> payload,
                               std::function<void(CallOutcome)> done) {
    auto call = std::make_shared<detail::CloudImpl::Call>();
    call->name = std::move(name);
    call->body = "{\"data\":" + (payload ? ToJson(*payload) : std::string("null")) + "}";
    call->done = std::move(done);
    impl_->AddPending(1);
    auto* impl = impl_.get();
    if (!impl->http.Post(milliseconds(0), [impl, call] { impl->Attempt(call); })) {
        impl_->AddPending(-1);  // shut down: dropped like every other pending call
    }
}

void CloudClient::Request(std::string method, std::string path, std::string body,
                          std::vector<std::pair<std::string, std::string>> headers,
                          std::function<void(RequestOutcome)> done, bool withToken) {
    auto call = std::make_shared<detail::CloudImpl::Call>();
    call->anonymous = !withToken;
    call->name = method + " " + path;
    call->method = std::move(method);
    call->path = std::move(path);
    call->body = std::move(body);
    call->headers = std::move(headers);
    call->raw = std::move(done);
    impl_->AddPending(1);
    auto* impl = impl_.get();
    if (!impl->http.Post(milliseconds(0), [impl, call] { impl->Attempt(call); })) {
        impl_->AddPending(-1);
    }
}

void CloudClient::After(milliseconds delay, std::function<void()> task) {
    impl_->http.Post(delay, std::move(task));
}

std::optional<std::string> RequestOutcome::Header(const std::string& name) const {
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string want = lower(name);
    for (const auto& [k, v] : headers)
        if (lower(k) == want) return v;
    return std::nullopt;
}

ListenerHandle CloudClient::Listen(std::string path, std::function<void(const Value&)> onValue,
                                   std::function<void(const std::string&)> onError) {
    auto state = std::make_shared<detail::ListenerState>();
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    state->path = std::move(path);
    state->onValue = std::move(onValue);
    state->onError = std::move(onError);
    auto* impl = impl_.get();
    impl->http.Post(milliseconds(0), [impl, state] { impl->Connect(state); });
    return ListenerHandle(state, impl_);
}

void CloudClient::WithToken(std::function<void(std::optional<std::string>)> done) {
    auto* impl = impl_.get();
    impl->http.Post(milliseconds(0), [impl, done = std::move(done)] {
        impl->WithToken([done](const detail::TokenOutcome& outcome) { done(outcome.token); });
    });
}

void CloudClient::CheckHealth(std::function<void(HealthStatus)> done) {
    HttpRequest request;
    request.url = impl_->options.serverUrl + "/healthz";
    request.timeout = impl_->options.callTimeout;
    impl_->AddPending(1);
    auto* impl = impl_.get();
    auto id = impl->http.Send(std::move(request), [impl, done](HttpResponse r) {
        HealthStatus health;
        health.detail = r.error;
        if (r.ok() && r.status == 200) {
            health.available = true;
            health.status = "available";
        } else if (r.timedOut) {
            health.status = "timed out";
        } else if (!r.error.empty()) {
            health.status = "unreachable";
        } else {
            health.status = "unhealthy (HTTP " + std::to_string(r.status) + ")";
        }
        try {
            done(health);
        } catch (const std::exception& e) {
            log::Error("cloud: the health check handler failed: {}", e.what());
        }
        impl->AddPending(-1);
    });
    if (!id) impl_->AddPending(-1);
}

void CloudClient::SampleClock(std::function<void(std::optional<ClockSample>)> done) {
    auto wallMs = [] {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    };
    auto* impl = impl_.get();
    // Stamped on the worker thread as the request goes out, not when it was asked for.
    impl->http.Post(milliseconds(0), [impl, done = std::move(done), wallMs]() mutable {
        HttpRequest request;
        request.url = impl->options.serverUrl + "/healthz";
        request.timeout = impl->options.callTimeout;
        const std::int64_t sent = wallMs();
        impl->http.Send(std::move(request), [done, sent, wallMs](HttpResponse r) {
            const std::int64_t received = wallMs();
            std::optional<ClockSample> sample;
            auto body = json::parse(r.body, nullptr, false);
            if (r.ok() && body.is_object() && body.contains("serverTime") &&
                body["serverTime"].is_number_integer())
                sample = ClockSample{sent, body["serverTime"].get<std::int64_t>(), received};
            try {
                done(sample);
            } catch (const std::exception& e) {
                log::Error("cloud: the clock sample handler failed: {}", e.what());
            }
        });
    });
}

bool CloudClient::MustReregister() const {
    return impl_->mustReregister.load();
}

bool CloudClient::HasPending() const {
    return impl_->pending.load() > 0;
}

bool CloudClient::OnWorkerThread() const {
    return impl_->http.OnWorkerThread();
}

void CloudClient::Shutdown() {
    impl_->http.Shutdown();
    // Calls whose callbacks will never run stop counting.
    detail::AdjustNetworkPending(-impl_->pending.exchange(0));
}

}  // namespace quizdor::net
