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

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

std::optional<std::string> HttpResponse::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualsIgnoreCase(key, name)) return value;
    }
    return std::nullopt;
}

namespace {
std::atomic<int> g_processPending{0};
}  // namespace

bool AnyNetworkPending() {
    return g_processPending.load() > 0;
}

void detail::AdjustNetworkPending(int delta) {
    g_processPending += delta;
}

namespace {

// libcurl is loaded by the first InitNetworking (on a client's worker thread), not with
// the program: it and the libraries it needs (TLS, Kerberos, LDAP, ...) would otherwise
// load, and run their start-up code, before main.
constexpr const char* kCurlLibrary = "libcurl.so.4";

struct CurlApi {
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
    decltype(&curl_multi_init) multiInit = nullptr;
    decltype(&curl_multi_cleanup) multiCleanup = nullptr;
    decltype(&curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&curl_multi_perform) multiPerform = nullptr;
    decltype(&curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&curl_multi_poll) multiPoll = nullptr;
    decltype(&curl_multi_wakeup) multiWakeup = nullptr;
};

CurlApi g_curl;  // filled once by InitNetworking, read-only after

void LoadCurl() {
    void* so = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!so)
        throw std::runtime_error(std::string("cannot load ") + kCurlLibrary + ": " + dlerror());
    auto get = [so](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(so, name));
        if (!fn) throw std::runtime_error(std::string(kCurlLibrary) + " has no " + name);
    };
    get(g_curl.globalInit, "curl_global_init");
    get(g_curl.easyInit, "curl_easy_init");
    get(g_curl.easySetopt, "curl_easy_setopt");
    get(g_curl.easyGetinfo, "curl_easy_getinfo");
    get(g_curl.easyCleanup, "curl_easy_cleanup");
    get(g_curl.easyStrerror, "curl_easy_strerror");
    get(g_curl.slistAppend, "curl_slist_append");
    get(g_curl.slistFreeAll, "curl_slist_free_all");
    get(g_curl.multiInit, "curl_multi_init");
    get(g_curl.multiCleanup, "curl_multi_cleanup");
    get(g_curl.multiAddHandle, "curl_multi_add_handle");
    get(g_curl.multiRemoveHandle, "curl_multi_remove_handle");
    get(g_curl.multiPerform, "curl_multi_perform");
    get(g_curl.multiInfoRead, "curl_multi_info_read");
    get(g_curl.multiPoll, "curl_multi_poll");
    get(g_curl.multiWakeup, "curl_multi_wakeup");
}

// Whether the clients' workers wait before their first request (HoldNetworkStart).
std::mutex g_gateMutex;
std::condition_variable g_gateChanged;
bool g_gateHeld = false;

}  // namespace

void InitNetworking() {
    static std::once_flag once;
    std::call_once(once, [] {
        LoadCurl();
        if (g_curl.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw std::runtime_error("curl_global_init failed");
        }
    });
}

void HoldNetworkStart() {
    std::lock_guard lock(g_gateMutex);
    g_gateHeld = true;
}

void ReleaseNetworkStart() {
    {
        std::lock_guard lock(g_gateMutex);
        g_gateHeld = false;
    }
    g_gateChanged.notify_all();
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
        if (easy) g_curl.easyCleanup(easy);
        if (headerList) g_curl.slistFreeAll(headerList);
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
        for (auto& [id, transfer] : active) g_curl.multiRemoveHandle(multi, transfer->easy);
        active.clear();
        g_curl.multiCleanup(multi);
    }

    // Under `mutex`.
    void Wake() {
        if (multi)
            g_curl.multiWakeup(multi);
        else
            woken.notify_all();
    }
    void Release(const Transfer& t) {
        if (!t.request.background) {
            --foreground;
            --g_processPending;
        }
    }
    bool Stopped() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    bool StartNetwork();
    void Start(std::unique_ptr<Transfer> t);
    void Finish(CURL* easy, CURLcode result);
    void RunDueTasks();
    int WaitMs();
    void Loop();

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

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    long status = 0;
    g_curl.easyGetinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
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

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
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
        t->response.headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                                         std::string(Trim(line.substr(colon + 1))));
    }
    return length;
}

}  // namespace

void HttpClient::Impl::Start(std::unique_ptr<Transfer> t) {
    CURL* easy = multi ? g_curl.easyInit() : nullptr;
    if (!easy) {
        t->response.error = multi ? "curl_easy_init failed" : networkError;
        active.emplace(t->id, std::move(t));  // finished on the next pass below
        return;
    }
    t->easy = easy;
    const auto& r = t->request;
    g_curl.easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
    g_curl.easySetopt(easy, CURLOPT_URL, r.url.c_str());
    g_curl.easySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    g_curl.easySetopt(easy, CURLOPT_PRIVATE, t.get());
    g_curl.easySetopt(easy, CURLOPT_ERRORBUFFER, t->errorBuffer);
    g_curl.easySetopt(easy, CURLOPT_WRITEFUNCTION, OnWrite);
    g_curl.easySetopt(easy, CURLOPT_WRITEDATA, t.get());
    g_curl.easySetopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    g_curl.easySetopt(easy, CURLOPT_HEADERDATA, t.get());
    g_curl.easySetopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.count()));
    // Connecting is bounded even for streams, which have no overall limit.
    const long connectMs = r.timeout.count() > 0 ? std::min<long>(r.timeout.count(), 10000) : 10000;
    g_curl.easySetopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    if (r.method == "POST") {
        g_curl.easySetopt(easy, CURLOPT_POST, 1L);
    } else if (r.method == "HEAD") {
        g_curl.easySetopt(easy, CURLOPT_NOBODY, 1L);  // else curl waits for a body that never comes
    } else if (r.method != "GET") {
        g_curl.easySetopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    if (!r.body.empty() || r.method == "POST" || r.method == "PUT") {
        g_curl.easySetopt(easy, CURLOPT_POSTFIELDS, r.body.data());
        g_curl.easySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                          static_cast<curl_off_t>(r.body.size()));
    }
    for (const auto& [name, value] : r.headers) {
        t->headerList = g_curl.slistAppend(t->headerList, (name + ": " + value).c_str());
    }
    // curl would otherwise wait up to a second for 100 Continue on larger bodies.
    t->headerList = g_curl.slistAppend(t->headerList, "Expect:");
    g_curl.easySetopt(easy, CURLOPT_HTTPHEADER, t->headerList);
    g_curl.multiAddHandle(multi, easy);
    active.emplace(t->id, std::move(t));
}

void HttpClient::Impl::Finish(CURL* easy, CURLcode result) {
    Transfer* raw = nullptr;
    g_curl.easyGetinfo(easy, CURLINFO_PRIVATE, &raw);
    g_curl.multiRemoveHandle(multi, easy);
    auto it = active.find(raw->id);
    std::unique_ptr<Transfer> t = std::move(it->second);
    active.erase(it);

    long status = 0;
    g_curl.easyGetinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    t->response.status = static_cast<int>(status);
    if (result != CURLE_OK) {
        t->response.timedOut = result == CURLE_OPERATION_TIMEDOUT;
        if (t->tooLarge) {
            t->response.error = "the response is larger than " +
                                std::to_string(t->request.maxResponseBytes) + " bytes";
        } else if (t->stoppedByReader) {
            t->response.error = "ended by the stream reader";
        } else {
            t->response.error = t->errorBuffer[0] ? t->errorBuffer : g_curl.easyStrerror(result);
        }
    }
    if (!Stopped()) {
        try {
            t->done(std::move(t->response));
        } catch (const std::exception& e) {
            log::Error("HTTP callback for {} failed: {}", t->request.url, e.what());
        }
    }
    Release(*t);
}

void HttpClient::Impl::RunDueTasks() {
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
        if (Stopped()) return;
        try {
            run();
        } catch (const std::exception& e) {
            log::Error("network task failed: {}", e.what());
        }
    }
}

int HttpClient::Impl::WaitMs() {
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
bool HttpClient::Impl::StartNetwork() {
    {
        std::unique_lock lock(g_gateMutex);
        g_gateChanged.wait(lock, [this] { return !g_gateHeld || stopRequested.load(); });
    }
    if (stopRequested) return false;
    try {
        InitNetworking();
        CURLM* m = g_curl.multiInit();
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

void HttpClient::Impl::Loop() {
    StartNetwork();
    for (;;) {
        std::vector<std::unique_ptr<Transfer>> added;
        std::vector<RequestId> cancelled;
        {
            std::lock_guard lock(mutex);
            if (stopping) break;
            added.swap(incoming);
            cancelled.swap(cancels);
        }
        for (auto& t : added) Start(std::move(t));
        for (RequestId id : cancelled) {
            auto it = active.find(id);
            if (it == active.end()) continue;
            if (it->second->easy) g_curl.multiRemoveHandle(multi, it->second->easy);
            Release(*it->second);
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
            if (!Stopped()) t->done(std::move(t->response));
            Release(*t);
        }

        if (!multi) {
            RunDueTasks();
            const int wait = WaitMs();
            std::unique_lock lock(mutex);
            woken.wait_for(lock, std::chrono::milliseconds(wait),
                           [this] { return !incoming.empty() || !cancels.empty() || stopping; });
            continue;
        }
        int running = 0;
        g_curl.multiPerform(multi, &running);
        int left = 0;
        while (CURLMsg* message = g_curl.multiInfoRead(multi, &left)) {
            if (message->msg == CURLMSG_DONE) Finish(message->easy_handle, message->data.result);
        }
        RunDueTasks();
        g_curl.multiPoll(multi, nullptr, 0, WaitMs(), nullptr);
    }
    // Whatever is still open is dropped; its callbacks never run.
    for (auto& [id, t] : active) {
        if (t->easy) g_curl.multiRemoveHandle(multi, t->easy);
        Release(*t);
    }
    active.clear();
    std::lock_guard lock(mutex);
    for (auto& t : incoming) Release(*t);
    incoming.clear();
    tasks.clear();
}

HttpClient::HttpClient() {
    impl_ = std::make_unique<Impl>(foreground_);
    impl_->worker = std::thread([impl = impl_.get()] { impl->Loop(); });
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
        ++g_processPending;
    }
    RequestId id = t->id;
    impl_->incoming.push_back(std::move(t));
    impl_->Wake();
    return id;
}

void HttpClient::Cancel(RequestId id) {
    std::lock_guard lock(impl_->mutex);
    auto& waiting = impl_->incoming;
    auto it = std::find_if(waiting.begin(), waiting.end(), [id](auto& t) { return t->id == id; });
    if (it != waiting.end()) {
        impl_->Release(**it);
        waiting.erase(it);
        return;
    }
    impl_->cancels.push_back(id);
    impl_->Wake();
}

TaskId HttpClient::Post(std::chrono::milliseconds delay, std::function<void()> task) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) return 0;
    TaskId id = impl_->nextTask++;
    impl_->tasks.emplace(id, Impl::Task{Clock::now() + delay, std::move(task)});
    impl_->Wake();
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
        impl_->Wake();
    }
    {
        // A worker still waiting to start goes at once.
        std::lock_guard lock(g_gateMutex);
        impl_->stopRequested = true;
    }
    g_gateChanged.notify_all();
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
