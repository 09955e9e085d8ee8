#include "engine/headless/automation.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/widgets/button.h"
#include "engine/widgets/dropdown.h"
#include "engine/widgets/input_field.h"
#include "engine/widgets/label.h"
#include "engine/widgets/registry.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

namespace quizdor::eng {
namespace {

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

std::optional<double> Number(const std::string& s) {
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

void RunFrames(Engine& e, long n, const InputFrame& first = {}) {
    for (long i = 0; i < n && !e.services().quitRequested(); ++i)
        e.Frame(i == 0 ? first : InputFrame{});
}

// Frames at the pace of the wall clock, so network outcomes can arrive; stops early when
// `done` says so. Returns false when time ran out first.
bool RunRealTime(Engine& e, double seconds, const std::function<bool()>& done) {
    using SteadyClock = std::chrono::steady_clock;
    const auto end = SteadyClock::now() + std::chrono::duration<double>(seconds);
    auto next = SteadyClock::now();
    while (!e.services().quitRequested()) {
        if (done && done()) return true;
        if (SteadyClock::now() >= end) return false;
        e.Frame(InputFrame{});
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
    }
    return true;
}

// The rest of the line after the first `skip` words, leading blanks dropped.
std::string Rest(const std::string& raw, int skip) {
    size_t at = 0;
    for (int i = 0; i < skip; ++i) {
        at = raw.find_first_not_of(" \t", at);
        at = raw.find_first_of(" \t", at);
        if (at == std::string::npos) return {};
    }
    at = raw.find_first_not_of(" \t", at);
    return at == std::string::npos ? std::string() : raw.substr(at);
}

std::optional<std::string> Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i == s.size()) return std::nullopt;
        if (s[i] == 'n')
            out += '\n';
        else if (s[i] == '\\')
            out += '\\';
        else
            return std::nullopt;
    }
    return out;
}

// Why the object cannot take a player's input now, or empty.
std::string HeldReason(Engine& e, Object* o) {
    Object* holder = e.InputHolder();
    bool inside = !holder;
    for (Object* p = o; p && !inside; p = p->parent()) inside = p == holder;
    return inside ? std::string() : "input held by " + holder->name();
}

InputField* FieldFor(Engine& e, Object* o) {
    if (auto* f = o->Get<InputField>()) return f;
    InputField* found = nullptr;
    Label* l = o->Get<Label>();
    if (!l) return nullptr;
    e.world().ForEach([&](Object& x) {
        if (auto* f = x.Get<InputField>(); f && !found && f->BoundLabel() == l) found = f;
    });
    return found;
}

}  // namespace

std::variant<std::vector<ScriptCommand>, ScriptError> ParseScript(const std::string& text) {
    std::vector<ScriptCommand> out;
    std::istringstream in(text);
    std::string raw;
    for (int line = 1; std::getline(in, raw); ++line) {
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        // Blank is whatever splits into no words: a line of only a vertical tab or a
        // form feed is as blank as an empty one.
        auto w = Words(raw);
        if (w.empty() || w[0][0] == '#') continue;
        const std::string& cmd = w[0];
        auto need = [&](size_t n, const char* usage) -> std::optional<ScriptError> {
            if (w.size() != n) return ScriptError{line, std::string("expected '") + usage + "'"};
            return std::nullopt;
        };
        ScriptCommand c{ScriptCommand::dump, line};
        if (cmd == "scene" || cmd == "tap" || cmd == "screenshot" || cmd == "pref-del") {
            const char* usage = cmd == "scene"        ? "scene NAME"
                                : cmd == "tap"        ? "tap NAME"
                                : cmd == "screenshot" ? "screenshot FILE"
                                                      : "pref-del KEY";
            if (auto e = need(2, usage)) return *e;
            c.kind = cmd == "scene"        ? ScriptCommand::scene
                     : cmd == "tap"        ? ScriptCommand::tap
                     : cmd == "screenshot" ? ScriptCommand::screenshot
                                           : ScriptCommand::prefDel;
            c.name = w[1];
        } else if (cmd == "key") {
            static const std::pair<const char*, Key> keys[] = {
                {"Tab", Key::tab},     {"Shift+Tab", Key::shiftTab}, {"Up", Key::up},
                {"Down", Key::down},   {"Left", Key::left},          {"Right", Key::right},
                {"Enter", Key::enter}, {"Space", Key::space},        {"Escape", Key::back}};
            if (auto e = need(2, "key NAME")) return *e;
            auto it = std::find_if(std::begin(keys), std::end(keys),
                                   [&](auto& k) { return w[1] == k.first; });
            if (it == std::end(keys))
                return ScriptError{line, "'" + w[1] +
                                             "' is not a key name (Tab, Shift+Tab, Up, Down, "
                                             "Left, Right, Enter, Space or Escape)"};
            c.kind = ScriptCommand::key;
            c.name = w[1];
            c.keyCode = static_cast<int>(it->second);
        } else if (cmd == "back" || cmd == "dump" || cmd == "quit") {
            if (auto e = need(1, cmd.c_str())) return *e;
            c.kind = cmd == "back"   ? ScriptCommand::back
                     : cmd == "dump" ? ScriptCommand::dump
                                     : ScriptCommand::quit;
        } else if (cmd == "type" || cmd == "select") {
            if (w.size() < 2 || (cmd == "select" && w.size() < 3))
                return ScriptError{line, cmd == "type" ? "expected 'type NAME TEXT'"
                                                       : "expected 'select NAME VALUE'"};
            c.kind = cmd == "type" ? ScriptCommand::typeText : ScriptCommand::select;
            c.name = w[1];
            c.value = Rest(raw, 2);
            if (cmd == "type") {
                auto unescaped = Unescape(c.value);
                if (!unescaped)
                    return ScriptError{line, "bad escape in the text (\\n and \\\\ only)"};
                c.value = *unescaped;
            }
        } else if (cmd == "settle" || cmd == "sleep") {
            if (w.size() > 2 || (cmd == "sleep" && w.size() != 2))
                return ScriptError{line, cmd == "settle" ? "expected 'settle [SECONDS]'"
                                                         : "expected 'sleep SECONDS'"};
            c.kind = cmd == "settle" ? ScriptCommand::settle : ScriptCommand::sleep;
            c.number = 10;
            if (w.size() == 2) {
                auto v = Number(w[1]);
                if (!v || *v < 0 || *v > 3600)
                    return ScriptError{line, "'" + w[1] + "' is not a number of seconds (0-3600)"};
                c.number = *v;
            }
        } else if (cmd == "wait" || cmd == "frames") {
            if (auto e = need(2, cmd == "wait" ? "wait SECONDS" : "frames N")) return *e;
            auto v = Number(w[1]);
            if (!v || *v < 0)
                return ScriptError{line, "'" + w[1] + "' is not a number of " +
                                             (cmd == "wait" ? "seconds" : "frames")};
            if (cmd == "frames" && *v != std::floor(*v))
                return ScriptError{line, "'" + w[1] + "' is not a whole number of frames"};
            if (*v > 1e6) return ScriptError{line, "'" + w[1] + "' is too long a run"};
            c.kind = cmd == "wait" ? ScriptCommand::wait : ScriptCommand::frames;
            c.number = *v;
        } else if (cmd == "touch") {
            if (auto e = need(4, "touch began|moved|stationary|ended|cancelled X Y")) return *e;
            static const char* phases[] = {"began", "moved", "stationary", "ended", "cancelled"};
            if (std::find(std::begin(phases), std::end(phases), w[1]) == std::end(phases))
                return ScriptError{line, "'" + w[1] +
                                             "' is not a touch phase (began, moved, stationary, "
                                             "ended or cancelled)"};
            auto x = Number(w[2]), y = Number(w[3]);
            if (!x || !y || *x < 0 || *x > kCanvasWidth || *y < 0 || *y > kCanvasHeight)
                return ScriptError{
                    line, "'" + w[2] + " " + w[3] + "' is not a point on the 720 x 1280 canvas"};
            c.kind = ScriptCommand::touch;
            c.value = w[1];
            c.number = *x;
            c.y = *y;
        } else if (cmd == "pref") {
            // The value is the rest of the line, so strings may hold spaces.
            std::istringstream rest(raw);
            std::string p, key, type;
            rest >> p >> key >> type;
            std::string value;
            std::getline(rest, value);
            auto start = value.find_first_not_of(" \t");
            value = start == std::string::npos ? "" : value.substr(start);
            if (key.empty() || type.empty() || (type != "string" && value.empty()))
                return ScriptError{line, "expected 'pref KEY int|float|string VALUE'"};
            if (type == "int") {
                int v;
                auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
                if (ec != std::errc() || ptr != value.data() + value.size())
                    return ScriptError{line, "'" + value + "' is not an int"};
            } else if (type == "float") {
                if (!Number(value)) return ScriptError{line, "'" + value + "' is not a float"};
            } else if (type != "string") {
                return ScriptError{line, "unknown type '" + type + "' (int, float or string)"};
            }
            c.kind = ScriptCommand::pref;
            c.name = key;
            c.type = type;
            c.value = value;
        } else {
            return ScriptError{line, "unknown command '" + cmd + "'"};
        }
        out.push_back(std::move(c));
    }
    return out;
}

std::string Dump(Engine& e) {
    nlohmann::json objects = nlohmann::json::object();
    e.world().ForEach([&](Object& o) {
        if (objects.contains(o.name())) return;
        nlohmann::json j;
        j["active"] = o.ActiveInHierarchy();
        for (const auto& kind : e.widgets().kinds())
            if (kind.dump)
                if (const Component* c = kind.find(o)) {
                    DumpFields fields(j);
                    kind.dump(*c, fields);
                }
        objects[o.name()] = std::move(j);
    });
    nlohmann::json prefs = nlohmann::json::object();
    // Not a structured binding: clang 14 cannot capture one in the lambda.
    for (const auto& entry : e.prefs().All()) {
        const std::string& k = entry.first;
        std::visit([&](auto& x) { prefs[k] = x; }, entry.second);
    }
    nlohmann::json d;
    d["scene"] = e.scenes().current();
    if (auto focus = e.navigation().Name())
        d["focus"] = *focus;
    else
        d["focus"] = nullptr;
    d["objects"] = std::move(objects);
    d["prefs"] = std::move(prefs);
    d["log"] = log::TakeRecent();
    d["sounds"] = e.audio().TakeStarted();
    d["urls"] = e.services().TakeOpenedUrls();
    nlohmann::json events = nlohmann::json::array();
    for (auto& ev : e.services().TakeAnalyticsEvents())
        events.push_back({{"name", ev.name}, {"parameter", ev.parameter}, {"value", ev.value}});
    d["events"] = std::move(events);
    d["vibrations"] = e.services().TakeVibrations();
    d["quit"] = e.services().quitRequested();
    for (auto& [key, section] : e.services().dumpSections()) {
        auto j = nlohmann::json::parse(section ? section() : "null", nullptr, false);
        d[key] = j.is_discarded() ? nlohmann::json("unreadable section") : std::move(j);
    }
    return d.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void RunScript(Engine& e, const std::vector<ScriptCommand>& script, std::ostream& out) {
    std::optional<Vec2> lastTouch;  // screen pixels, from the bottom-left
    for (const ScriptCommand& c : script) {
        if (e.services().quitRequested()) return;
        switch (c.kind) {
            case ScriptCommand::scene:
                e.scenes().LoadNow(c.name);
                break;
            case ScriptCommand::tap: {
                Object* o = e.world().Find(c.name);
                auto* b = o ? o->Get<Button>() : nullptr;
                std::string reason = !o   ? "no object named " + c.name
                                     : !b ? "no button"
                                          : b->IgnoredReason();
                if (reason.empty()) reason = HeldReason(e, o);
                if (!reason.empty()) {
                    log::Info("tap {}: ignored ({})", c.name, reason);
                    break;
                }
                // As a player's tap would, a tap elsewhere ends a field's focus.
                if (InputField* f = e.focused(); f && f->object() != o) e.Focus(nullptr);
                e.QueueClick(b);
                RunFrames(e, 1);
                break;
            }
            case ScriptCommand::back: {
                InputFrame f;
                f.keysDown.push_back(Key::back);
                RunFrames(e, 1, f);
                break;
            }
            case ScriptCommand::key: {
                InputFrame f;
                f.keysDown.push_back(static_cast<Key>(c.keyCode));
                RunFrames(e, 1, f);
                break;
            }
            case ScriptCommand::wait:
                RunFrames(e, std::lround(c.number / Clock::kFrame));
                break;
            case ScriptCommand::frames:
                RunFrames(e, static_cast<long>(c.number));
                break;
            case ScriptCommand::pref:
                if (c.type == "int")
                    e.prefs().SetInt(c.name, std::stoi(c.value));
                else if (c.type == "float")
                    e.prefs().SetFloat(c.name, std::stof(c.value));
                else
                    e.prefs().SetString(c.name, c.value);
                break;
            case ScriptCommand::prefDel:
                e.prefs().DeleteKey(c.name);
                break;
            case ScriptCommand::dump:
                out << Dump(e) << "\n" << std::flush;
                break;
            case ScriptCommand::typeText: {
                Object* o = e.world().Find(c.name);
                InputField* f = o ? FieldFor(e, o) : nullptr;
                std::string reason = !o   ? "no object named " + c.name
                                     : !f ? "no input field writes its label"
                                     : !f->object()->ActiveInHierarchy()
                                         ? "inactive object"
                                         : HeldReason(e, f->object());
                if (!reason.empty()) {
                    log::Info("type {}: ignored ({})", c.name, reason);
                    break;
                }
                e.Focus(f);
                InputFrame typed;
                typed.text = c.value;
                RunFrames(e, 1, typed);
                break;
            }
            case ScriptCommand::select: {
                Object* o = e.world().Find(c.name);
                auto* d = o ? o->Get<DropDown>() : nullptr;
                std::string reason = !o                        ? "no object named " + c.name
                                     : !d                      ? "no drop-down"
                                     : !o->ActiveInHierarchy() ? "inactive object"
                                                               : HeldReason(e, o);
                if (reason.empty() && !d->Select(c.value))
                    reason = "'" + c.value + "' is not one of its options";
                if (!reason.empty()) log::Info("select {}: ignored ({})", c.name, reason);
                RunFrames(e, 1);
                break;
            }
            case ScriptCommand::settle:
                if (!RunRealTime(e, c.number, [&] { return !e.services().Busy(); }))
                    log::Info("settle: timed out");
                break;
            case ScriptCommand::sleep:
                RunRealTime(e, c.number, nullptr);
                break;
            case ScriptCommand::quit:
                e.services().Quit();
                return;
            case ScriptCommand::touch: {
                Touch t;
                t.phase = c.value == "began"        ? TouchPhase::began
                          : c.value == "moved"      ? TouchPhase::moved
                          : c.value == "stationary" ? TouchPhase::stationary
                          : c.value == "ended"      ? TouchPhase::ended
                                                    : TouchPhase::cancelled;
                t.position = {static_cast<float>(c.number),
                              kCanvasHeight - static_cast<float>(c.y)};
                if (lastTouch && t.phase != TouchPhase::began)
                    t.deltaPosition = {t.position.x - lastTouch->x, t.position.y - lastTouch->y};
                t.deltaTime = static_cast<float>(Clock::kFrame);
                lastTouch = t.position;
                InputFrame f;
                f.touches.push_back(t);
                RunFrames(e, 1, f);
                break;
            }
            case ScriptCommand::screenshot:
                if (!e.screenshot || !e.screenshot(e, c.name))
                    log::Error("screenshot {}: could not be saved", c.name);
                break;
        }
    }
}

}  // namespace quizdor::eng
