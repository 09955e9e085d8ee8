#include "net/http_client.h"

#include "engine/log.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace quizdor::net {

namespace log = eng::log;
using Clock = std::chrono::steady_clock;

namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoreCase(key, name)) return value;
    }
    return std::nullopt;
}

namespace {
std::atomic<int> processPending{0};
}  // namespace

bool AnyNetworkPending() {
    return processPending.load() > 0;
}

void detail::AdjustNetworkPending(int delta) {
    processPending += delta;
}

namespace {

// libcurl is loaded by the first InitNetworking (on a client's worker thread), not with
// the program: it and the libraries it needs (TLS, Kerberos, LDAP, ...) would otherwise
// load, and run their start-up code, before main.
constexpr const char* kCurlLibrary = "libcurl.so.4";

struct CurlApi {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_perform) multi_perform = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;
    decltype(&curl_multi_poll) multi_poll = nullptr;
    decltype(&curl_multi_wakeup) multi_wakeup = nullptr;
};

CurlApi curl;  // filled once by InitNetworking, read-only after

void LoadCurl() {
    void* so = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!so)
        throw std::runtime_error(std::string("cannot load ") + kCurlLibrary + ": " + dlerror());
    auto get = [so](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(so, name));
        if (!fn) throw std::runtime_error(std::string(kCurlLibrary) + " has no " + name);
    };
    get(curl.global_init, "curl_global_init");
    get(curl.easy_init, "curl_easy_init");
    get(curl.easy_setopt, "curl_easy_setopt");
    get(curl.easy_getinfo, "curl_easy_getinfo");
    get(curl.easy_cleanup, "curl_easy_cleanup");
    get(curl.easy_strerror, "curl_easy_strerror");
    get(curl.slist_append, "curl_slist_append");
    get(curl.slist_free_all, "curl_slist_free_all");
    get(curl.multi_init, "curl_multi_init");
    get(curl.multi_cleanup, "curl_multi_cleanup");
    get(curl.multi_add_handle, "curl_multi_add_handle");
    get(curl.multi_remove_handle, "curl_multi_remove_handle");
    get(curl.multi_perform, "curl_multi_perform");
    get(curl.multi_info_read, "curl_multi_info_read");
    get(curl.multi_poll, "curl_multi_poll");
    get(curl.multi_wakeup, "curl_multi_wakeup");
}

// Whether the clients' workers wait before their first request (HoldNetworkStart).
std::mutex gateMutex;
std::condition_variable gateChanged;
bool gateHeld = false;

}  // namespace

void InitNetworking() {
    static std::once_flag once;
    std::call_once(once, [] {
        LoadCurl();
        if (curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw std::runtime_error("curl_global_init failed");
        }
    });
}

void HoldNetworkStart() {
    std::lock_guard lock(gateMutex);
    gateHeld = true;
}

void ReleaseNetworkStart() {
    {
        std::lock_guard lock(gateMutex);
        gateHeld = false;
    }
    gateChanged.notify_all();
}

struct Transfer {
    RequestId id = 0;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    HttpRequest request;
    HttpResponse response;
    HttpClient::Callback done;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    bool tooLarge = false;
    bool stoppedByReader = false;

    ~Transfer() {
        if (easy) curl.easy_cleanup(easy);
        if (headerList) curl.slist_free_all(headerList);
    }
};

struct HttpClient::Impl {
    struct Task {
        Clock::time_point due;
        std::function<void()> run;
    };

    explicit Impl(std::atomic<int>& foregroundCount) : foreground(foregroundCount) {}
    ~Impl() {
        if (!multi) return;
        for (auto& [id, transfer] : active) curl.multi_remove_handle(multi, transfer->easy);
        active.clear();
        curl.multi_cleanup(multi);
    }

    // Under `mutex`.
    void wake() {
        if (multi)
            curl.multi_wakeup(multi);
        else
            woken.notify_all();
    }
    void release(const Transfer& t) {
        if (!t.request.background) {
            --foreground;
            --processPending;
        }
    }
    bool stopped() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    bool startNetwork();
    void start(std::unique_ptr<Transfer> t);
    void finish(CURL* easy, CURLcode result);
    void runDueTasks();
    int waitMs();
    void loop();

    std::atomic<int>& foreground;
    CURLM* multi = nullptr;    // set by the worker under `mutex`; null until the network starts
    std::string networkError;  // why it could not start (worker thread only)
    std::condition_variable woken;  // the worker's wait while there is no `multi`
    std::atomic<bool> stopRequested{false};
    std::thread worker;
    std::thread::id workerId;

    std::mutex mutex;  // guards the fields up to `active`
    bool stopping = false;
    RequestId nextRequest = 1;
    TaskId nextTask = 1;
    std::vector<std::unique_ptr<Transfer>> incoming;
    std::vector<RequestId> cancels;
    std::map<TaskId, Task> tasks;

    std::map<RequestId, std::unique_ptr<Transfer>> active;  // worker thread only
};

namespace {

size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    long status = 0;
    curl.easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    if (t->request.onData && status >= 200 && status < 300) {
        try {
            if (t->request.onData(std::string_view(data, length))) return length;
        } catch (const std::exception& e) {
            log::Error("HTTP stream reader for {} failed: {}", t->request.url, e.what());
        }
        t->stoppedByReader = true;
        return 0;
    }
    if (t->response.body.size() + length > t->request.maxResponseBytes) {
        t->tooLarge = true;
        return 0;
    }
    t->response.body.append(data, length);
    return length;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    std::string_view line(data, length);
    // Each status line (an interim 100 Continue, then the real one) starts a new set.
    if (line.substr(0, 5) == "HTTP/") {
        t->response.headers.clear();
        return length;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        t->response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                         std::string(trim(line.substr(colon + 1))));
    }
    return length;
}

}  // namespace

void HttpClient::Impl::start(std::unique_ptr<Transfer> t) {
    CURL* easy = multi ? curl.easy_init() : nullptr;
    if (!easy) {
        t->response.error = multi ? "curl_easy_init failed" : networkError;
        active.emplace(t->id, std::move(t));  // finished on the next pass below
        return;
    }
    t->easy = easy;
    const auto& r = t->request;
    curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(easy, CURLOPT_URL, r.url.c_str());
    curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(easy, CURLOPT_PRIVATE, t.get());
    curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorBuffer);
    curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, onWrite);
    curl.easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
    curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl.easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
    curl.easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.count()));
    // Connecting is bounded even for streams, which have no overall limit.
    const long connectMs = r.timeout.count() > 0 ? std::min<long>(r.timeout.count(), 10000) : 10000;
    curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    if (r.method == "POST") {
        curl.easy_setopt(easy, CURLOPT_POST, 1L);
    } else if (r.method == "HEAD") {
        curl.easy_setopt(easy, CURLOPT_NOBODY, 1L);  // else curl waits for a body that never comes
    } else if (r.method != "GET") {
        curl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    if (!r.body.empty() || r.method == "POST" || r.method == "PUT") {
        curl.easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.data());
        curl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    }
    for (const auto& [name, value] : r.headers) {
        t->headerList = curl.slist_append(t->headerList, (name + ": " + value).c_str());
    }
    // curl would otherwise wait up to a second for 100 Continue on larger bodies.
    t->headerList = curl.slist_append(t->headerList, "Expect:");
    curl.easy_setopt(easy, CURLOPT_HTTPHEADER, t->headerList);
    curl.multi_add_handle(multi, easy);
    active.emplace(t->id, std::move(t));
}

void HttpClient::Impl::finish(CURL* easy, CURLcode result) {
    Transfer* raw = nullptr;
    curl.easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
    curl.multi_remove_handle(multi, easy);
    auto it = active.find(raw->id);
    std::unique_ptr<Transfer> t = std::move(it->second);
    active.erase(it);

    long status = 0;
    curl.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    t->response.status = static_cast<int>(status);
    if (result != CURLE_OK) {
        t->response.timedOut = result == CURLE_OPERATION_TIMEDOUT;
        if (t->tooLarge) {
            t->response.error = "the response is larger than " +
                                std::to_string(t->request.maxResponseBytes) + " bytes";
        } else if (t->stoppedByReader) {
            t->response.error = "ended by the stream reader";
        } else {
            t->response.error = t->errorBuffer[0] ? t->errorBuffer : curl.easy_strerror(result);
        }
    }
    if (!stopped()) {
        try {
            t->done(std::move(t->response));
        } catch (const std::exception& e) {
            log::Error("HTTP callback for {} failed: {}", t->request.url, e.what());
        }
    }
    release(*t);
}

void HttpClient::Impl::runDueTasks() {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(mutex);
        const auto now = Clock::now();
        for (auto it = tasks.begin(); it != tasks.end();) {
            if (it->second.due <= now) {
                due.push_back(std::move(it->second.run));
                it = tasks.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Task ids rise, so tasks due together run in the order they were posted.
    for (auto& run : due) {
        if (stopped()) return;
        try {
            run();
        } catch (const std::exception& e) {
            log::Error("network task failed: {}", e.what());
        }
    }
}

int HttpClient::Impl::waitMs() {
    std::lock_guard lock(mutex);
    if (!incoming.empty() || !cancels.empty() || stopping) return 0;
    auto wait = std::chrono::milliseconds(1000);
    const auto now = Clock::now();
    for (const auto& [id, task] : tasks) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(task.due - now);
        wait = std::min(wait, std::max(left, std::chrono::milliseconds(0)));
    }
    return static_cast<int>(wait.count());
}

// Waits while HoldNetworkStart holds (or until Shutdown), then loads and starts libcurl.
// False when it cannot: requests then end at once with `networkError`.
bool HttpClient::Impl::startNetwork() {
    {
        std::unique_lock lock(gateMutex);
        gateChanged.wait(lock, [this] { return !gateHeld || stopRequested.load(); });
    }
    if (stopRequested) return false;
    try {
        InitNetworking();
        CURLM* m = curl.multi_init();
        if (!m) throw std::runtime_error("curl_multi_init failed");
        std::lock_guard lock(mutex);
        multi = m;
        return true;
    } catch (const std::exception& e) {
        networkError = std::string("no network: ") + e.what();
        log::Error("{}", networkError);
        return false;
    }
}

void HttpClient::Impl::loop() {
    startNetwork();
    for (;;) {
        std::vector<std::unique_ptr<Transfer>> added;
        std::vector<RequestId> cancelled;
        {
            std::lock_guard lock(mutex);
            if (stopping) break;
            added.swap(incoming);
            cancelled.swap(cancels);
        }
        for (auto& t : added) start(std::move(t));
        for (RequestId id : cancelled) {
            auto it = active.find(id);
            if (it == active.end()) continue;
            if (it->second->easy) curl.multi_remove_handle(multi, it->second->easy);
            release(*it->second);
            active.erase(it);
        }
        // Requests that could not even get a handle.
        for (auto it = active.begin(); it != active.end();) {
            if (it->second->easy) {
                ++it;
                continue;
            }
            auto t = std::move(it->second);
            it = active.erase(it);
            if (!stopped()) t->done(std::move(t->response));
            release(*t);
        }

        if (!multi) {
            runDueTasks();
            const int wait = waitMs();
            std::unique_lock lock(mutex);
            woken.wait_for(lock, std::chrono::milliseconds(wait),
                           [this] { return !incoming.empty() || !cancels.empty() || stopping; });
            continue;
        }
        int running = 0;
        curl.multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl.multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
        }
        runDueTasks();
        curl.multi_poll(multi, nullptr, 0, waitMs(), nullptr);
    }
    // Whatever is still open is dropped; its callbacks never run.
    for (auto& [id, t] : active) {
        if (t->easy) curl.multi_remove_handle(multi, t->easy);
        release(*t);
    }
    active.clear();
    std::lock_guard lock(mutex);
    for (auto& t : incoming) release(*t);
    incoming.clear();
    tasks.clear();
}

HttpClient::HttpClient() {
    impl_ = std::make_unique<Impl>(foreground_);
    impl_->worker = std::thread([impl = impl_.get()] { impl->loop(); });
    impl_->workerId = impl_->worker.get_id();
}

HttpClient::~HttpClient() {
    Shutdown();
    if (impl_->worker.joinable()) impl_->worker.join();
}

RequestId HttpClient::Send(HttpRequest request, Callback done) {
    auto t = std::make_unique<Transfer>();
    t->request = std::move(request);
    t->done = std::move(done);
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) return 0;
    t->id = impl_->nextRequest++;
    if (!t->request.background) {
        ++foreground_;
        ++processPending;
    }
    RequestId id = t->id;
    impl_->incoming.push_back(std::move(t));
    impl_->wake();
    return id;
}

void HttpClient::Cancel(RequestId id) {
    std::lock_guard lock(impl_->mutex);
    auto& waiting = impl_->incoming;
    auto it = std::find_if(waiting.begin(), waiting.end(), [id](auto& t) { return t->id == id; });
    if (it != waiting.end()) {
        impl_->release(**it);
        waiting.erase(it);
        return;
    }
    impl_->cancels.push_back(id);
    impl_->wake();
}

TaskId HttpClient::Post(std::chrono::milliseconds delay, std::function<void()> task) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) return 0;
    TaskId id = impl_->nextTask++;
    impl_->tasks.emplace(id, Impl::Task{Clock::now() + delay, std::move(task)});
    impl_->wake();
    return id;
}

void HttpClient::CancelTask(TaskId id) {
    std::lock_guard lock(impl_->mutex);
    impl_->tasks.erase(id);
}

bool HttpClient::OnWorkerThread() const {
    return std::this_thread::get_id() == impl_->workerId;
}

void HttpClient::Shutdown() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        impl_->wake();
    }
    {
        // A worker still waiting to start goes at once.
        std::lock_guard lock(gateMutex);
        impl_->stopRequested = true;
    }
    gateChanged.notify_all();
    if (!OnWorkerThread() && impl_->worker.joinable()) impl_->worker.join();
}

std::string PercentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string FormBody(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body += '&';
        body += PercentEncode(name);
        body += '=';
        body += PercentEncode(value);
    }
    return body;
}

}  // namespace quizdor::net
