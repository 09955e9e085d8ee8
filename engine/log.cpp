#include "engine/log.h"

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace quizdor::eng::log {
namespace {

constexpr size_t kKeep = kKept;

struct State {
    std::shared_ptr<spdlog::sinks::stderr_color_sink_mt> console =
        std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    // Bounded and locked: network threads append while the overlay reads.
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> memory =
        std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(kKeep);
    std::shared_ptr<spdlog::logger> logger;
    // Lines written in all, and how many of them ClearAll put out of sight.
    std::atomic<size_t> written{0}, cleared{0};
    // Lines since the last dump.
    std::mutex recentMutex;
    std::vector<std::string> recent;

    State() {
        memory->set_level(spdlog::level::info);
        console->set_level(spdlog::level::info);
        logger =
            std::make_shared<spdlog::logger>("quizdor", spdlog::sinks_init_list{console, memory});
        logger->set_level(spdlog::level::debug);
    }
};

State& Shared() {
    static State s;
    return s;
}

spdlog::level::level_enum ToSpdlog(Level level) {
    switch (level) {
        case Level::debug:
            return spdlog::level::debug;
        case Level::info:
            return spdlog::level::info;
        case Level::warn:
            return spdlog::level::warn;
        case Level::error:
            return spdlog::level::err;
    }
    return spdlog::level::info;
}

}  // namespace

void Write(Level level, std::string_view message) {
    State& s = Shared();
    s.logger->log(ToSpdlog(level), "{}", message);
    if (level == Level::debug) return;
    ++s.written;
    std::lock_guard lock(s.recentMutex);
    s.recent.emplace_back(message);
    // A windowed run never takes them: keep only the newest.
    if (s.recent.size() > kKeep) s.recent.erase(s.recent.begin(), s.recent.begin() + kKeep / 2);
}

std::vector<std::string> TakeRecent() {
    State& s = Shared();
    std::lock_guard lock(s.recentMutex);
    std::vector<std::string> out;
    out.swap(s.recent);
    return out;
}

std::vector<std::string> All() {
    return Newest(kKeep);
}

std::vector<std::string> Newest(size_t n) {
    State& s = Shared();
    size_t visible = std::min({s.written - s.cleared, kKeep, n});
    std::vector<std::string> out;
    if (visible == 0) return out;
    for (auto& m : s.memory->last_raw(visible))
        out.emplace_back(m.payload.data(), m.payload.size());
    return out;
}

void ClearAll() {
    State& s = Shared();
    s.cleared = s.written.load();
    std::lock_guard lock(s.recentMutex);
    s.recent.clear();
}

void SetConsole(bool on) {
    Shared().console->set_level(on ? spdlog::level::info : spdlog::level::off);
}

}  // namespace quizdor::eng::log
