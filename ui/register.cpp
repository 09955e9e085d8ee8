#include "ui/register.h"

#include "engine/engine.h"
#include "engine/gui/gui.h"
#include "engine/widgets/registry.h"
#include "ui/gui_touch_scroll.h"
#include "ui/set_render_queue.h"
#include "ui/touch_scroll_screen.h"

namespace quizdor::ui {
namespace {

eng::Vec2 ReadVec(const eng::SceneFields& f, const char* key, eng::Vec2 def) {
    const auto xy = f.Numbers(key, 2, "[x, y] in pixels");
    return xy ? eng::Vec2{(*xy)[0], (*xy)[1]} : def;
}

eng::gui::Style ReadStyle(const eng::SceneFields& f, const char* key, eng::gui::Style def) {
    if (!f.Has(key)) return def;
    const eng::SceneFields s = f.Sub(key, {"background", "hover", "active", "text"});
    def.background = s.Col("background", def.background);
    def.hover = s.Col("hover", def.hover);
    def.active = s.Col("active", def.active);
    def.text = s.Col("text", def.text);
    return def;
}

eng::gui::Skin ReadSkin(const eng::SceneFields& f, const char* key) {
    eng::gui::Skin skin;
    if (!f.Has(key)) return skin;
    const eng::SceneFields s = f.Sub(key, {"window", "title", "button", "fontSize", "rounding"});
    skin.window = ReadStyle(s, "window", skin.window);
    skin.title = ReadStyle(s, "title", skin.title);
    skin.button = ReadStyle(s, "button", skin.button);
    skin.fontSize = s.Num("fontSize", skin.fontSize);
    skin.rounding = s.Num("rounding", skin.rounding);
    if (skin.fontSize <= 0) s.Fail("'fontSize' must be above 0");
    return skin;
}

void ReadTouchScroll(GUITouchScroll& t, const eng::SceneFields& f) {
    const float rows = f.Num("numRows", 0);
    if (rows < 0 || rows > 10'000'000 || rows != static_cast<float>(static_cast<int32_t>(rows)))
        f.Fail("'numRows' must be a whole number from 0 to 10000000");
    t.numRows = static_cast<int32_t>(rows);
    t.rowSize = ReadVec(f, "rowSize", {600, 80});
    if (t.rowSize.y <= 0) f.Fail("'rowSize' must have a height above 0");
    t.windowMargin = ReadVec(f, "windowMargin", {});
    t.listMargin = ReadVec(f, "listMargin", {});
    t.scrollPosition = ReadVec(f, "scrollPosition", {});
    t.inertiaDuration = f.Num("inertiaDuration", 0.75f);
    if (t.inertiaDuration <= 0) f.Fail("'inertiaDuration' must be above 0 seconds");
    t.optionsSkin = ReadSkin(f, "skin");
    t.rowSelectedStyle = ReadStyle(f, "selectedStyle", t.rowSelectedStyle);
}

}  // namespace

void Install(eng::Engine& engine) {
    eng::WidgetRegistry& r = engine.widgets();
    if (!r.Find("touchScroll")) {
        r.Add<GUITouchScroll>({
            .key = "touchScroll",
            .fields = {"numRows", "rowSize", "windowMargin", "listMargin", "scrollPosition",
                       "inertiaDuration", "skin", "selectedStyle"},
            .read = ReadTouchScroll,
            .dump =
                [](const GUITouchScroll& t, eng::DumpFields& j) {
                    j.SetNumbers("scroll", {t.scrollPosition.x, t.scrollPosition.y});
                    j.Set("selected", t.selected);
                    j.Set("velocity", t.scrollVelocity);
                },
        });
        r.Add<SetRenderQueue>({
            .key = "setRenderQueue",
            .fields = {"renderQueue"},
            .read =
                [](SetRenderQueue& s, const eng::SceneFields& f) {
                    s.renderQueue = static_cast<int32_t>(f.Num("renderQueue", 3000));
                },
            .dump =
                [](const SetRenderQueue& s, eng::DumpFields& j) {
                    j.Set("renderQueue", s.mMat ? s.mMat->renderQueue : s.renderQueue);
                },
        });
    }
    engine.scenes().RegisterController("TouchScrollScreen",
                                       [] { return std::make_unique<TouchScrollScreen>(); });
    eng::gui::Attach(engine, engine.resources().root() / "fonts" / "DejaVuSans.ttf");
}

}  // namespace quizdor::ui
