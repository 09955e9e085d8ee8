#pragma once
// Reading one JSON object of a scene file, naming its place in the file in every error
// ("joc.json: objects[3] 'Round'.children[0] 'A'.button: 'call' must be a string").
// Widget readers get one of these for their part of an object.

#include "engine/color.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace quizdor::eng {

struct SceneError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class SceneFields {
  public:
    // Refuses a value that is not an object, or one with a key outside `allowed`.
    SceneFields(const nlohmann::json& j, std::string where, const std::set<std::string>& allowed);

    [[noreturn]] void Fail(const std::string& what) const {
        throw SceneError(where_ + ": " + what);
    }
    const std::string& where() const { return where_; }
    bool Has(const char* k) const { return j_.contains(k); }
    const nlohmann::json& At(const char* k) const { return j_.at(k); }

    std::string Str(const char* k, std::string def = {}) const;
    float Num(const char* k, float def) const;
    bool Bool(const char* k, bool def) const;
    Color Col(const char* k, Color def) const;
    // A list of `count` numbers, or nullopt when the key is absent; anything else fails
    // as "'k' must be <shape>".
    std::optional<std::vector<float>> Numbers(const char* k, std::size_t count,
                                              const char* shape) const;
    // The object under `k`, read by the same rules, its place named "<where>.<k>". The
    // key must be present.
    SceneFields Sub(const char* k, const std::set<std::string>& allowed) const;
    // One of the listed names; `def` when the key is absent.
    std::string OneOf(const char* k, const std::string& def,
                      std::initializer_list<const char*> names) const;

  private:
    const nlohmann::json& j_;
    std::string where_;
};

}  // namespace quizdor::eng
