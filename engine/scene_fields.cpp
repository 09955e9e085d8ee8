#include "engine/scene_fields.h"

namespace quizdor::eng {

SceneFields::SceneFields(const nlohmann::json& j, std::string where,
                         const std::set<std::string>& allowed)
    : j_(j), where_(std::move(where)) {
    if (!j.is_object()) Fail("expected an object");
    for (auto& [k, v] : j.items())
        if (!allowed.count(k)) Fail("unknown key '" + k + "'");
}

std::string SceneFields::Str(const char* k, std::string def) const {
    if (!Has(k)) return def;
    if (!j_[k].is_string()) Fail(std::string("'") + k + "' must be a string");
    return j_[k].get<std::string>();
}

float SceneFields::Num(const char* k, float def) const {
    if (!Has(k)) return def;
    if (!j_[k].is_number()) Fail(std::string("'") + k + "' must be a number");
    return j_[k].get<float>();
}

bool SceneFields::Bool(const char* k, bool def) const {
    if (!Has(k)) return def;
    if (!j_[k].is_boolean()) Fail(std::string("'") + k + "' must be true or false");
    return j_[k].get<bool>();
}

Color SceneFields::Col(const char* k, Color def) const {
    if (!Has(k)) return def;
    auto c = j_[k].is_string() ? ParseColor(j_[k].get<std::string>()) : std::nullopt;
    if (!c) Fail(std::string("'") + k + "' must be a colour \"#rrggbb\" or \"#rrggbbaa\"");
    return *c;
}

std::optional<std::vector<float>> SceneFields::Numbers(const char* k, std::size_t count,
                                                       const char* shape) const {
    if (!Has(k)) return std::nullopt;
    const nlohmann::json& v = j_[k];
    if (!v.is_array() || v.size() != count) Fail(std::string("'") + k + "' must be " + shape);
    std::vector<float> out;
    for (const auto& n : v) {
        if (!n.is_number()) Fail(std::string("'") + k + "' must be " + shape);
        out.push_back(n.get<float>());
    }
    return out;
}

SceneFields SceneFields::Sub(const char* k, const std::set<std::string>& allowed) const {
    if (!Has(k)) Fail(std::string("'") + k + "' is missing");
    return SceneFields(j_[k], where_ + "." + k, allowed);
}

std::string SceneFields::OneOf(const char* k, const std::string& def,
                               std::initializer_list<const char*> names) const {
    std::string v = Str(k, def);
    std::string list;
    for (const char* n : names) {
        if (v == n) return v;
        list += (list.empty() ? "" : ", ") + std::string(n);
    }
    Fail(std::string("'") + k + "' must be one of " + list);
}

}  // namespace quizdor::eng
