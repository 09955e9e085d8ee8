#include "engine/widgets/label.h"

#include "engine/draw_list.h"
#include "engine/engine.h"
#include "engine/widgets/input_field.h"
#include "engine/widgets/registry.h"

#include <cmath>

namespace quizdor::eng {
namespace {

void ReadLabel(Label& l, const SceneFields& f) {
    l.text = f.Str("text");
    // A localised label: its text comes from the language's table when it wakes.
    l.key = f.Str("key");
    if (!l.key.empty() && f.Has("text")) f.Fail("a label has either 'text' or 'key', not both");
    l.placeholder = f.Str("placeholder");
    l.color = f.Col("color", l.color);
    l.size = f.Num("size", l.size);
    l.minSize = f.Num("minSize", 0);
    l.bold = f.Bool("bold", false);
    l.wrap = f.Bool("wrap", true);
    l.outline = f.Col("outline", l.outline);
    std::string a = f.OneOf("align", "center", {"left", "center", "right"});
    l.align = a == "left" ? HAlign::left : a == "right" ? HAlign::right : HAlign::center;
    std::string v = f.OneOf("valign", "middle", {"top", "middle", "bottom"});
    l.valign = v == "top" ? VAlign::top : v == "bottom" ? VAlign::bottom : VAlign::middle;
}

void DrawLabel(const Label& l, const DrawState& st, DrawList& out) {
    // The focused input field shows its text with a blinking caret in its label.
    InputField* field = l.object() ? l.engine().focused() : nullptr;
    bool editing = field && field->BoundLabel() == &l;
    if (l.text.empty() && !editing) return;
    DrawCommand c{DrawCommand::kText};
    c.renderQueue = l.renderQueue();
    c.rect = st.rect;
    c.color = l.color * st.tint;
    c.color.a *= st.alpha;
    if (editing)
        c.text = field->Shown(true, std::fmod(l.engine().clock().now(), 1.0) < 0.6);
    else
        c.text = l.text;
    // A placeholder is paler than typed text; in high contrast only a little, so it
    // still reads at 7:1.
    const Engine* e = l.object() ? l.object()->world().engine() : nullptr;
    const bool contrast = e && e->presentation().highContrast;
    if (l.ShowsPlaceholder() && !editing) c.color.a *= contrast ? 0.85f : 0.5f;
    const float text = e ? e->presentation().textScale : 1.f;
    c.size = l.size * st.scale * text;
    c.minSize = l.minSize * st.scale * text;
    c.bold = l.bold;
    c.wrap = l.wrap;
    c.align = l.align;
    c.valign = l.valign;
    c.outline = l.outline;
    c.outline.a *= st.alpha;
    if (c.color.a > 0.003f) out.push_back(std::move(c));
}

}  // namespace

void Label::Awake() {
    if (!key.empty()) text = engine().localisation().Get(key);
}

void RegisterLabelWidget(WidgetRegistry& r) {
    r.Add<Label>({
        .key = "label",
        .fields = {"text", "key", "placeholder", "color", "size", "minSize", "bold", "wrap",
                   "align", "valign", "outline"},
        .read = ReadLabel,
        .draw = DrawLabel,
        .dump =
            [](const Label& l, DumpFields& j) {
                j.Set("text", l.text);
                j.SetNumbers("color", {l.color.r, l.color.g, l.color.b, l.color.a});
            },
    });
}

}  // namespace quizdor::eng
