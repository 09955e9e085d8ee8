#include "engine/widgets/dropdown.h"

#include "engine/controller.h"
#include "engine/widgets/button.h"
#include "engine/widgets/label.h"
#include "engine/widgets/registry.h"
#include "engine/widgets/sprite.h"
#include "engine/world.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace quizdor::eng {

void DropDown::Awake() {
    ShowValue();
}

bool DropDown::isOpen() const {
    return object() && object()->world().Alive(list_);
}

void DropDown::ShowValue() {
    if (valueLabel.empty() || !object()) return;
    if (Object* o = object()->FindChild(valueLabel))
        if (auto* l = o->Get<Label>()) l->text = value;
}

void DropDown::SetValue(const std::string& v) {
    value = v;
    ShowValue();
}

void DropDown::Close() {
    if (!object()) return;
    World& w = object()->world();
    if (Object* l = w.Resolve(list_)) w.Destroy(l);
    list_ = {};
}

void DropDown::Open() {
    if (isOpen() || options.empty()) return;
    World& w = object()->world();
    Ref<DropDown> self(this);
    Object* root = w.CreateRoot(object()->name() + "_list");
    root->rect = {0, 0, kCanvasWidth, kCanvasHeight};
    root->blocksInput = true;
    // The backdrop: a tap outside the rows closes the list.
    auto* back = root->Add<Sprite>();
    back->sprite = "white";
    back->color = {0, 0, 0, 0.55f};
    auto* closer = root->Add<Button>();
    closer->focusable = false;
    closer->onClick = [self] {
        if (self) self->Close();
    };
    // A list too long for the screen takes two columns, so its rows keep their height
    // (a finger needs it).
    const size_t columns = rowHeight * options.size() + 24 > 1240 ? 2 : 1;
    const size_t perColumn = (options.size() + columns - 1) / columns;
    const float width = columns > 1 ? 680 : 560, h = rowHeight, pad = 12;
    const float rowWidth = (width - 2 * pad) / static_cast<float>(columns);
    const float total = h * static_cast<float>(perColumn) + pad * 2;
    Rect at = object()->WorldRect();
    float y = std::clamp(at.y + at.h / 2 - total / 2, 20.f, std::max(20.f, 1260 - total));
    Object* panel = root->AddChild("panel");
    panel->rect = {(kCanvasWidth - width) / 2, y, width, total};
    auto* ps = panel->Add<Sprite>();
    ps->sprite = "panel";
    ps->border = 30;
    ps->color = listColor;
    panel->blocksInput = true;
    for (size_t i = 0; i < options.size(); ++i) {
        const std::string option = options[i];
        Object* row = panel->AddChild(object()->name() + "_option_" + option);
        const float col = static_cast<float>(i / perColumn),
                    line = static_cast<float>(i % perColumn);
        row->rect = {pad + col * rowWidth + 3, pad + h * line + 3, rowWidth - 6, h - 6};
        auto* rs = row->Add<Sprite>();
        rs->sprite = "panel";
        rs->border = 20;
        rs->color = option == value ? pickedColor : rowColor;
        auto* b = row->Add<Button>();
        b->onClick = [self, option] {
            if (self) self->Select(option);
        };
        Object* text = row->AddChild(object()->name() + "_option_text");
        text->rect = {16, 0, rowWidth - 38, h - 6};
        auto* l = text->Add<Label>();
        l->text = (option == value ? "✓ " : "") + option;
        l->size = std::min(32.f, h * 0.5f);
        l->minSize = 18;
        l->wrap = false;
        l->bold = option == value;
        l->color = option == value ? Color{0.05f, 0.08f, 0.19f, 1} : textColor;
    }
    list_ = root->id();
}

bool DropDown::Select(const std::string& option) {
    if (std::find(options.begin(), options.end(), option) == options.end()) return false;
    Close();
    SetValue(option);
    Notify();
    return true;
}

void DropDown::Notify() {
    if (notify) notify(*this);
}

}  // namespace quizdor::eng

namespace quizdor::eng {

void RegisterDropDownWidget(WidgetRegistry& r) {
    r.Add<DropDown>({
        .key = "dropdown",
        .fields = {"options", "value", "call", "target", "valueLabel", "rowHeight"},
        .read =
            [](DropDown& d, const SceneFields& f) {
                if (d.object()->Get<Button>())
                    f.Fail("a drop-down makes its own button; remove the 'button'");
                if (!f.Has("options") || !f.At("options").is_array() || f.At("options").empty())
                    f.Fail("'options' must be a non-empty list of texts");
                for (auto& v : f.At("options")) {
                    if (!v.is_string()) f.Fail("every entry of 'options' must be a text");
                    d.options.push_back(v.get<std::string>());
                }
                d.value = f.Str("value");
                d.onChange = f.Str("call");
                d.target = f.Str("target");
                d.valueLabel = f.Str("valueLabel");
                d.rowHeight = f.Num("rowHeight", 64);
                if (d.rowHeight < 24) f.Fail("'rowHeight' must be at least 24");
                Ref<DropDown> self(&d);
                d.object()->Add<Button>()->onClick = [self] {
                    if (self) self->Open();
                };
            },
        .bind =
            [](DropDown& d, const OperationBinder& binder) {
                if (d.onChange.empty()) return;
                Ref<Controller> handler(&binder.Resolve(d.onChange, d.target, "call"));
                d.notify = [handler, op = d.onChange](DropDown& sender) {
                    if (handler) handler->Invoke(op, sender);
                };
            },
        .dump =
            [](const DropDown& d, DumpFields& j) {
                j.Set("value", d.value);
                j.SetTexts("options", d.options);
                j.Set("open", d.isOpen());
            },
    });
}

}  // namespace quizdor::eng
