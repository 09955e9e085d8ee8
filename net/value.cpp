#include "net/value.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace quizdor::net {

namespace {

using json = nlohmann::json;

[[noreturn]] void WrongKind(const char* wanted, Value::Kind held) {
    throw ValueError(std::string("expected ") + wanted + ", found " + KindName(held));
}

// Nesting depth outside strings. The conversion below recurses, so depth is bounded
// before anything is built.
bool DepthWithin(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

Value FromTree(const json& j);

Value::Table PositionTable(const json& array) {
    Value::Table table;
    std::size_t i = 0;
    for (const auto& item : array) table.emplace(std::to_string(i++), FromTree(item));
    return table;
}

Value FromTree(const json& j) {
    switch (j.type()) {
        case json::value_t::null:
        case json::value_t::discarded:
            return {};
        case json::value_t::boolean:
            return j.get<bool>();
        case json::value_t::number_integer:
            return j.get<std::int64_t>();
        case json::value_t::number_unsigned: {
            auto u = j.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return static_cast<std::int64_t>(u);
            return static_cast<double>(u);
        }
        case json::value_t::number_float:
            return j.get<double>();
        case json::value_t::string:
            return j.get<std::string>();
        case json::value_t::array: {
            Value::List list;
            list.reserve(j.size());
            for (const auto& item : j) list.push_back(FromTree(item));
            return list;
        }
        case json::value_t::object: {
            Value::Table table;
            for (const auto& [key, item] : j.items()) {
                if (key == "questions" && item.is_array()) {
                    table.emplace(key, PositionTable(item));
                } else {
                    table.emplace(key, FromTree(item));
                }
            }
            return table;
        }
        case json::value_t::binary:
            break;
    }
    return {};
}

json ToTree(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::null:
            return nullptr;
        case Value::Kind::boolean:
            return v.AsBool();
        case Value::Kind::integer:
            return v.AsInt();
        case Value::Kind::real:
            return std::isfinite(v.AsDouble()) ? json(v.AsDouble()) : json(nullptr);
        case Value::Kind::string:
            return v.AsString();
        case Value::Kind::list: {
            json out = json::array();
            for (const auto& item : v.AsList()) out.push_back(ToTree(item));
            return out;
        }
        case Value::Kind::table: {
            json out = json::object();
            for (const auto& [key, item] : v.AsTable()) out[key] = ToTree(item);
            return out;
        }
    }
    return nullptr;
}

}  // namespace

const char* KindName(Value::Kind kind) {
    switch (kind) {
        case Value::Kind::null:
            return "null";
        case Value::Kind::boolean:
            return "a boolean";
        case Value::Kind::integer:
            return "an integer";
        case Value::Kind::real:
            return "a fractional number";
        case Value::Kind::string:
            return "a text";
        case Value::Kind::list:
            return "a list";
        case Value::Kind::table:
            return "a table";
    }
    return "?";
}

bool Value::AsBool() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    WrongKind("a boolean", kind());
}

std::int64_t Value::AsInt() const {
    if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    WrongKind("an integer", kind());
}

double Value::AsDouble() const {
    if (auto* d = std::get_if<double>(&v_)) return *d;
    if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    WrongKind("a number", kind());
}

const std::string& Value::AsString() const {
    if (auto* s = std::get_if<std::string>(&v_)) return *s;
    WrongKind("a text", kind());
}

const Value::List& Value::AsList() const {
    if (auto* l = std::get_if<List>(&v_)) return *l;
    WrongKind("a list", kind());
}

Value::List& Value::AsList() {
    if (auto* l = std::get_if<List>(&v_)) return *l;
    WrongKind("a list", kind());
}

const Value::Table& Value::AsTable() const {
    if (auto* t = std::get_if<Table>(&v_)) return *t;
    WrongKind("a table", kind());
}

Value::Table& Value::AsTable() {
    if (auto* t = std::get_if<Table>(&v_)) return *t;
    WrongKind("a table", kind());
}

const Value* Value::Find(std::string_view key) const {
    auto* t = std::get_if<Table>(&v_);
    if (!t) return nullptr;
    auto it = t->find(key);
    return it == t->end() ? nullptr : &it->second;
}

const Value& Value::At(std::string_view key) const {
    const Table& table = AsTable();
    auto it = table.find(key);
    if (it == table.end()) throw ValueError("missing key '" + std::string(key) + "'");
    return it->second;
}

JsonResult ParseJson(std::string_view text) {
    JsonResult result;
    if (text.size() > kMaxJsonBytes) {
        result.error = "JSON text of " + std::to_string(text.size()) + " bytes is over the " +
                       std::to_string(kMaxJsonBytes) + "-byte limit";
        return result;
    }
    if (!DepthWithin(text, kMaxJsonDepth)) {
        result.error = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return result;
    }
    try {
        result.value = FromTree(json::parse(text));
    } catch (const json::exception& e) {
        result.error = std::string("not valid JSON: ") + e.what();
    }
    return result;
}

std::string ToJson(const Value& value) {
    // Invalid UTF-8 in a text is replaced rather than thrown on: the value came from
    // game code, and a send must not fail on one bad byte.
    return ToTree(value).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string ToJsonObject(const Fields& fields) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [key, item] : fields) out[key] = ToTree(item);
    return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quizdor::net
