#pragma once
// The value model of the back end's results and realtime nodes: null, bool, 64-bit
// integer, double, text, list and string-keyed table. Read from JSON text by
// ParseJson, written back by ToJson; game code never sees the JSON library.

#include <concepts>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quizdor::net {

// A value read as a kind it does not hold, or a missing key.
class ValueError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Value {
  public:
    enum class Kind { null, boolean, integer, real, string, list, table };
    using List = std::vector<Value>;
    using Table = std::map<std::string, Value, std::less<>>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    // Any integer type (sizes included) is stored as a signed 64-bit integer.
    template <std::integral T>
    requires(!std::same_as<T, bool>) Value(T i) : v_(static_cast<std::int64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(List l) : v_(std::move(l)) {}
    Value(Table t) : v_(std::move(t)) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool IsNull() const { return kind() == Kind::null; }
    bool IsBool() const { return kind() == Kind::boolean; }
    bool IsInt() const { return kind() == Kind::integer; }
    bool IsDouble() const { return kind() == Kind::real; }
    bool IsString() const { return kind() == Kind::string; }
    bool IsList() const { return kind() == Kind::list; }
    bool IsTable() const { return kind() == Kind::table; }

    // Each throws ValueError naming the kind held when it is another one. AsInt
    // accepts only integers: a fractional number (even 3.0) is the wrong kind.
    bool AsBool() const;
    std::int64_t AsInt() const;
    double AsDouble() const;  // integers too
    const std::string& AsString() const;
    const List& AsList() const;
    List& AsList();
    const Table& AsTable() const;
    Table& AsTable();

    // Table lookup: nullptr when this is no table or the key is absent.
    const Value* Find(std::string_view key) const;
    // Table lookup that throws ValueError naming the key when it is absent.
    const Value& At(std::string_view key) const;

    bool operator==(const Value& other) const { return v_ == other.v_; }

  private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, List, Table> v_;
};

const char* KindName(Value::Kind kind);

// JSON input larger than this is refused unread.
inline constexpr std::size_t kMaxJsonBytes = 1u << 20;
inline constexpr int kMaxJsonDepth = 128;

struct JsonResult {
    Value value;
    std::string error;  // empty on success
    bool ok() const { return error.empty(); }
};

// JSON text into a Value. An array held under the key "questions" becomes a table
// keyed by position ("0", "1", ...). Text over kMaxJsonBytes, nested deeper than
// kMaxJsonDepth or not JSON gives an error, never an exception.
JsonResult ParseJson(std::string_view text);
// Compact JSON text (no whitespace). Non-finite doubles are written as null.
std::string ToJson(const Value& value);
// One JSON object with its keys in the order given (a Table orders them by name), for
// records that keep their own order; written as ToJson writes. A key given twice keeps
// its first place and its last value.
using Fields = std::vector<std::pair<std::string, Value>>;
std::string ToJsonObject(const Fields& fields);

}  // namespace quizdor::net
