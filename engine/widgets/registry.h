#pragma once
// The widget registry: one entry per widget says everything the engine needs to know
// about it: its key in scene files (also its requirement kind), the keys its JSON
// object may hold and how to read them, how it draws, how it tints its subtree, which
// controller operations it binds when the scene loads, and what the automation dump
// shows of it. The scene loader, the requirement check, the draw list and the dump
// all go through this table; none of them names a widget.

#include "engine/color.h"
#include "engine/object.h"
#include "engine/scene_fields.h"

#include <nlohmann/json_fwd.hpp>

#include <concepts>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace quizdor::eng {

class Controller;
struct DrawCommand;
using DrawList = std::vector<DrawCommand>;

// What a widget draws with: its object's canvas rect, group alpha, scale and the tint
// of the buttons above it.
struct DrawState {
    Rect rect;
    float alpha = 1;
    float scale = 1;
    Color tint;
};

// Finds the controller that offers an operation, while a scene loads.
class OperationBinder {
  public:
    virtual ~OperationBinder() = default;
    // The controller offering `op`: the one on the object named `target` when given,
    // else the nearest one on this object or its ancestors, else the only one in the
    // new scene, else the only kept one. Throws SceneError naming the file, object and
    // `key` when none or several offer it.
    virtual Controller& Resolve(const std::string& op, const std::string& target,
                                const char* key) const = 0;
};

// What the automation dump shows of one widget: named values written into its object's
// entry, so that a widget (the game's too) fills it without seeing the JSON library.
class DumpFields {
  public:
    explicit DumpFields(nlohmann::json& out) : out_(out) {}
    void Set(const std::string& key, bool value);
    void Set(const std::string& key, double value);
    template <std::integral T>
    requires(!std::same_as<T, bool>) void Set(const std::string& key, T value) {
        SetInt(key, static_cast<std::int64_t>(value));
    }
    void Set(const std::string& key, const std::string& value);
    void Set(const std::string& key, const char* value) { Set(key, std::string(value)); }
    void SetNumbers(const std::string& key, const std::vector<double>& values);
    void SetTexts(const std::string& key, const std::vector<std::string>& values);

  private:
    void SetInt(const std::string& key, std::int64_t value);
    nlohmann::json& out_;
};

template <typename T>
struct Widget {
    std::string key;               // "label"; the requirement kind too
    std::set<std::string> fields;  // keys its JSON object may hold
    bool list = false;             // the value is a list: one component per element
    bool clips = false;            // its subtree is drawn and clickable only inside its rect
    std::function<void(T&, const SceneFields&)> read;
    std::function<void(const T&, const DrawState&, DrawList&)> draw;  // optional
    std::function<Color(const T&)> tint;                              // optional, subtree
    std::function<void(T&, const OperationBinder&)> bind;             // optional
    std::function<void(const T&, DumpFields&)> dump;                  // optional
};

class WidgetRegistry {
  public:
    struct Kind {
        std::string key;
        std::set<std::string> fields;
        bool list = false;
        bool clips = false;
        const std::type_info* type = nullptr;
        std::function<Component*(Object&, const SceneFields&)> create;
        std::function<Component*(const Object&)> find;
        std::function<void(const Component&, const DrawState&, DrawList&)> draw;
        std::function<Color(const Component&)> tint;
        std::function<void(Component&, const OperationBinder&)> bind;
        std::function<void(const Component&, DumpFields&)> dump;
    };

    // Registration order is drawing order within one object.
    template <typename T>
    void Add(Widget<T> w);

    const Kind* Find(std::string_view key) const;
    const Kind* FindType(const std::type_info& type) const;
    // The kind of exactly this component's type, or null; cached on the component.
    const Kind* KindOf(const Component& c) const;
    // Index of a kind in kinds() (registration order).
    size_t IndexOf(const Kind& k) const { return static_cast<size_t>(&k - kinds_.data()); }
    const std::vector<Kind>& kinds() const { return kinds_; }
    // Whether the object carries a widget of that key (or a controller, for
    // "controller").
    bool Has(const Object& o, std::string_view key) const;
    // The part of the canvas where `o` may draw and take presses: the intersection of
    // the rects of its clipping ancestors (a scroll view's window). False when none of
    // its ancestors clips.
    bool ClipOf(const Object& o, Rect& clip) const;

  private:
    void Insert(Kind k);
    std::vector<Kind> kinds_;
};

template <typename T>
void WidgetRegistry::Add(Widget<T> w) {
    Kind k;
    k.key = std::move(w.key);
    k.fields = std::move(w.fields);
    k.list = w.list;
    k.clips = w.clips;
    k.type = &typeid(T);
    k.create = [read = std::move(w.read)](Object& o, const SceneFields& f) -> Component* {
        T* t = o.Add<T>();
        if (read) read(*t, f);
        return t;
    };
    k.find = [](const Object& o) -> Component* { return o.Get<T>(); };
    if (w.draw)
        k.draw = [d = std::move(w.draw)](const Component& c, const DrawState& s, DrawList& out) {
            d(static_cast<const T&>(c), s, out);
        };
    if (w.tint)
        k.tint = [t = std::move(w.tint)](const Component& c) {
            return t(static_cast<const T&>(c));
        };
    if (w.bind)
        k.bind = [b = std::move(w.bind)](Component& c, const OperationBinder& binder) {
            b(static_cast<T&>(c), binder);
        };
    if (w.dump)
        k.dump = [d = std::move(w.dump)](const Component& c, DumpFields& j) {
            d(static_cast<const T&>(c), j);
        };
    Insert(std::move(k));
}

// The engine's own widgets, each registered from its own file.
void RegisterSpriteWidget(WidgetRegistry& r);
void RegisterLabelWidget(WidgetRegistry& r);
void RegisterButtonWidget(WidgetRegistry& r);
void RegisterTweenWidgets(WidgetRegistry& r);
void RegisterParticlesWidget(WidgetRegistry& r);
void RegisterAudioWidget(WidgetRegistry& r);
void RegisterToggleWidget(WidgetRegistry& r);
void RegisterInputFieldWidget(WidgetRegistry& r);
void RegisterDropDownWidget(WidgetRegistry& r);
void RegisterGridWidget(WidgetRegistry& r);
void RegisterScrollViewWidget(WidgetRegistry& r);
// All of the above, in drawing order.
void RegisterBuiltinWidgets(WidgetRegistry& r);

}  // namespace quizdor::eng
