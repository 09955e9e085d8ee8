#include "engine/widgets/registry.h"

#include "engine/controller.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace quizdor::eng {

void DumpFields::Set(const std::string& key, bool value) {
    out_[key] = value;
}

void DumpFields::Set(const std::string& key, double value) {
    out_[key] = value;
}

void DumpFields::SetInt(const std::string& key, std::int64_t value) {
    out_[key] = value;
}

void DumpFields::Set(const std::string& key, const std::string& value) {
    out_[key] = value;
}

void DumpFields::SetNumbers(const std::string& key, const std::vector<double>& values) {
    out_[key] = values;
}

void DumpFields::SetTexts(const std::string& key, const std::vector<std::string>& values) {
    out_[key] = values;
}

void WidgetRegistry::Insert(Kind k) {
    if (k.key == "controller" || Find(k.key))
        throw std::logic_error("widget key '" + k.key + "' registered twice");
    kinds_.push_back(std::move(k));
}

const WidgetRegistry::Kind* WidgetRegistry::Find(std::string_view key) const {
    for (const Kind& k : kinds_)
        if (k.key == key) return &k;
    return nullptr;
}

const WidgetRegistry::Kind* WidgetRegistry::FindType(const std::type_info& type) const {
    for (const Kind& k : kinds_)
        if (*k.type == type) return &k;
    return nullptr;
}

const WidgetRegistry::Kind* WidgetRegistry::KindOf(const Component& c) const {
    if (c.widgetKind_ == -1) {
        c.widgetKind_ = -2;
        for (size_t i = 0; i < kinds_.size(); ++i)
            if (*kinds_[i].type == typeid(c)) c.widgetKind_ = static_cast<int>(i);
    }
    return c.widgetKind_ >= 0 ? &kinds_[static_cast<size_t>(c.widgetKind_)] : nullptr;
}

bool WidgetRegistry::Has(const Object& o, std::string_view key) const {
    if (key == "controller") return o.Get<Controller>() != nullptr;
    const Kind* k = Find(key);
    return k && k->find(o);
}

bool WidgetRegistry::ClipOf(const Object& o, Rect& clip) const {
    bool any = false;
    for (const Object* p = o.parent(); p; p = p->parent())
        for (const Kind& k : kinds_) {
            if (!k.clips || !k.find(*p)) continue;
            clip = any ? Intersect(clip, p->WorldRect()) : p->WorldRect();
            any = true;
            break;
        }
    return any;
}

void RegisterBuiltinWidgets(WidgetRegistry& r) {
    RegisterSpriteWidget(r);
    RegisterLabelWidget(r);
    RegisterButtonWidget(r);
    RegisterTweenWidgets(r);
    RegisterParticlesWidget(r);
    RegisterAudioWidget(r);
    RegisterToggleWidget(r);
    RegisterInputFieldWidget(r);
    RegisterDropDownWidget(r);
    RegisterGridWidget(r);
    RegisterScrollViewWidget(r);
}

}  // namespace quizdor::eng
