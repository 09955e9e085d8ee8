#include "engine/widgets/button.h"

#include "engine/controller.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/widgets/registry.h"
#include "engine/widgets/tween.h"

#include <map>

namespace quizdor::eng {

void Button::Bind(Controller& handler) {
    handler_ = &handler;
}

Controller* Button::handler() const {
    return handler_.get();
}

std::string Button::IgnoredReason() const {
    if (!object() || object()->destroyed()) return "destroyed";
    if (!object()->ActiveInHierarchy()) return "inactive object";
    if (!enabled) return "button deactivated";
    if (!isEnabled) return "button disabled";
    return {};
}

void Button::Click() {
    if (!IgnoredReason().empty()) return;
    if (onClick) {
        BeforeInvoke();
        auto fn = onClick;  // the click may destroy this button
        fn();
        return;
    }
    if (call.empty()) return;
    Controller* handler = handler_.get();
    if (!handler) {
        log::Warn("button {}: no controller bound for the operation {}", object()->name(), call);
        return;
    }
    BeforeInvoke();
    Ref<Button> self(this);
    handler->Invoke(call, *this);
    if (self && shrinkOnClick)
        if (auto* t = object()->Get<ScaleTween>()) t->PlayReverse();
}

void ReadButtonKeys(Button& b, const SceneFields& f) {
    if (!f.Has("keys")) return;
    static const std::map<std::string, Key> names = {
        {"enter", Key::enter}, {"a", Key::a},  {"b", Key::b},  {"c", Key::c}, {"d", Key::d},
        {"1", Key::n1},        {"2", Key::n2}, {"3", Key::n3}, {"4", Key::n4}};
    const nlohmann::json& k = f.At("keys");
    if (!k.is_array()) f.Fail("'keys' must be a list of key names");
    for (auto& name : k) {
        auto it = name.is_string() ? names.find(name.get<std::string>()) : names.end();
        if (it == names.end()) f.Fail("unknown key name in 'keys': " + name.dump());
        b.keys.push_back(it->second);
    }
}

namespace {

void ReadButton(Button& b, const SceneFields& f) {
    b.call = f.Str("call");
    if (b.call.empty()) f.Fail("'call' (the operation the button calls) is required");
    b.target = f.Str("target");
    b.isEnabled = f.Bool("enabled", true);
    b.enabled = f.Bool("active", true);
    b.shrinkOnClick = f.Bool("shrinkOnClick", false);
    ReadButtonKeys(b, f);
}

}  // namespace

// Pressed darkens, disabled greys out, the button's whole subtree.
Color ButtonTint(const Button& b) {
    // High contrast does not dim a disabled control, so its text stays readable; its
    // dashed, grey edge tells it apart.
    const Engine* e = b.object() ? b.object()->world().engine() : nullptr;
    if (!b.isEnabled && e && e->presentation().highContrast) return {};
    if (!b.isEnabled) return {0.55f, 0.57f, 0.62f, 0.55f};
    if (b.pressed) return {0.78f, 0.78f, 0.82f, 1};
    return {};
}

void RegisterButtonWidget(WidgetRegistry& r) {
    r.Add<Button>({
        .key = "button",
        .fields = {"call", "target", "enabled", "active", "keys", "shrinkOnClick"},
        .read = ReadButton,
        .tint = ButtonTint,
        .bind =
            [](Button& b, const OperationBinder& binder) {
                if (b.onClick) return;  // engine-made: runs its own action
                b.Bind(binder.Resolve(b.call, b.target, "call"));
            },
        .dump =
            [](const Button& b, DumpFields& j) {
                j.Set("enabled", b.isEnabled);
                j.Set("button_active", b.enabled);
            },
    });
}

}  // namespace quizdor::eng
