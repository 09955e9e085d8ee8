#include "engine/widgets/toggle.h"

#include "engine/widgets/label.h"
#include "engine/widgets/registry.h"
#include "engine/widgets/sprite.h"

#include <nlohmann/json.hpp>

namespace quizdor::eng {

void Toggle::SetIsOnWithoutNotify(bool on) {
    on_ = on;
    Apply();
}

void Toggle::Apply() {
    Object* o = object();
    if (!o) return;
    Object* painted = track.empty() ? o : o->FindChild(track);
    if (auto* s = painted ? painted->Get<Sprite>() : nullptr) {
        if (on_ && onColor) s->color = *onColor;
        if (!on_ && offColor) s->color = *offColor;
    }
    if (!mark.empty())
        if (Object* m = o->FindChild(mark)) m->SetActive(on_);
    if (!knob.empty())
        if (Object* k = o->FindChild(knob)) k->rect.x = on_ ? knobOnX : knobOffX;
    if (!stateLabel.empty())
        if (Object* l = o->FindChild(stateLabel))
            if (auto* label = l->Get<Label>()) label->text = on_ ? onText : offText;
}

}  // namespace quizdor::eng

namespace quizdor::eng {

void RegisterToggleWidget(WidgetRegistry& r) {
    r.Add<Toggle>({
        .key = "toggle",
        .fields = {"call", "target", "on", "enabled", "keys", "onColor", "offColor", "track",
                   "mark", "knob", "knobOffX", "knobOnX", "stateLabel", "onText", "offText"},
        .read =
            [](Toggle& t, const SceneFields& f) {
                if (t.object()->GetAll<Button>().size() > 1)
                    f.Fail("an object has either a 'button' or a 'toggle', not both");
                t.call = f.Str("call");
                if (t.call.empty()) f.Fail("'call' (the operation the toggle calls) is required");
                t.target = f.Str("target");
                t.isEnabled = f.Bool("enabled", true);
                ReadButtonKeys(t, f);
                if (f.Has("onColor")) t.onColor = f.Col("onColor", {});
                if (f.Has("offColor")) t.offColor = f.Col("offColor", {});
                t.track = f.Str("track");
                t.mark = f.Str("mark");
                t.knob = f.Str("knob");
                t.knobOffX = f.Num("knobOffX", 0);
                t.knobOnX = f.Num("knobOnX", 0);
                t.stateLabel = f.Str("stateLabel");
                t.onText = f.Str("onText", "Pornit");
                t.offText = f.Str("offText", "Oprit");
                t.SetIsOnWithoutNotify(f.Bool("on", false));
            },
        // Pressed darkens, disabled greys out, as for any button.
        .tint = ButtonTint,
        .bind =
            [](Toggle& t, const OperationBinder& binder) {
                t.Bind(binder.Resolve(t.call, t.target, "call"));
            },
        .dump = [](const Toggle& t, DumpFields& j) { j.Set("on", t.isOn()); },
    });
}

}  // namespace quizdor::eng
