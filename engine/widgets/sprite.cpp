#include "engine/widgets/sprite.h"

#include "engine/draw_list.h"
#include "engine/widgets/registry.h"

namespace quizdor::eng {
namespace {

void ReadSprite(Sprite& s, const SceneFields& f) {
    s.atlas = f.Str("atlas", "ui");
    s.sprite = f.Str("sprite");
    if (s.sprite.empty()) f.Fail("'sprite' is required");
    s.color = f.Col("color", s.color);
    s.alpha = f.Num("alpha", 1);
    s.SetFill(f.Num("fill", 1));
    s.border = static_cast<int>(f.Num("border", 0));
    s.vertical = f.Bool("vertical", false);
}

void DrawSprite(const Sprite& s, const DrawState& st, DrawList& out) {
    if (s.fill() <= 0) return;
    DrawCommand c{DrawCommand::kSprite};
    c.renderQueue = s.renderQueue();
    c.rect = st.rect;
    c.color = s.color * st.tint;
    c.color.a *= st.alpha * s.alpha;
    c.atlas = s.atlas;
    c.sprite = s.sprite;
    c.fill = s.fill();
    c.vertical = s.vertical;
    c.border = s.border;
    if (c.color.a > 0.003f) out.push_back(std::move(c));
}

}  // namespace

void RegisterSpriteWidget(WidgetRegistry& r) {
    r.Add<Sprite>({
        .key = "sprite",
        .fields = {"atlas", "sprite", "color", "alpha", "fill", "border", "vertical"},
        .read = ReadSprite,
        .draw = DrawSprite,
        .dump =
            [](const Sprite& s, DumpFields& j) {
                j.Set("sprite", s.sprite);
                j.Set("alpha", s.alpha);
                j.Set("fill", s.fill());
            },
    });
}

}  // namespace quizdor::eng
