#include "engine/widgets/scroll_view.h"

#include "engine/engine.h"
#include "engine/widgets/grid.h"
#include "engine/widgets/registry.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace quizdor::eng {

Object* ScrollView::Content() const {
    if (!object()) return nullptr;
    if (content.empty())
        return object()->children().empty() ? nullptr : object()->children().front().get();
    for (auto& c : object()->children())
        if (c->name() == content && !c->destroyed()) return c.get();
    return nullptr;
}

float ScrollView::ContentHeight() const {
    Object* c = Content();
    if (!c) return 0;
    if (auto* g = c->Get<Grid>()) return g->ContentHeight();
    float bottom = 0;
    for (auto& child : c->children())
        if (child->activeSelf() && !child->destroyed())
            bottom = std::max(bottom, child->rect.y + child->rect.h);
    return bottom;
}

float ScrollView::MaxOffset() const {
    return object() ? std::max(0.f, ContentHeight() - object()->rect.h) : 0.f;
}

void ScrollView::ScrollTo(float to) {
    offset_ = std::clamp(to, 0.f, MaxOffset());
    if (Object* c = Content()) c->rect.y = -offset_;
}

void ScrollView::Update() {
    Engine& e = engine();
    const InputFrame& f = e.input().frame();
    const Rect window = object()->WorldRect();
    for (const PointerEvent& p : f.pointers) {
        if (p.id == 0) {
            lastX_ = p.x;
            lastY_ = p.y;
        }
        if (p.kind == PointerEvent::down) {
            if (window.Contains(p.x, p.y)) drags_[p.id] = {p.y, offset_, false};
        } else if (p.kind == PointerEvent::move) {
            auto it = drags_.find(p.id);
            if (it == drags_.end()) continue;
            Drag& d = it->second;
            if (!d.dragging && std::fabs(p.y - d.startY) >= dragSlop) {
                d.dragging = true;
                e.CancelPress(p.id);
            }
            if (d.dragging) ScrollTo(d.startOffset - (p.y - d.startY));
        } else {
            drags_.erase(p.id);
        }
    }
    if (f.wheel != 0 && window.Contains(lastX_, lastY_)) ScrollTo(offset_ - f.wheel * wheelStep);
    // The content may have grown or shrunk (a list refilled): stay within bounds.
    ScrollTo(offset_);
}

void RegisterScrollViewWidget(WidgetRegistry& r) {
    r.Add<ScrollView>({
        .key = "scroll",
        .fields = {"content", "wheelStep"},
        .clips = true,
        .read =
            [](ScrollView& s, const SceneFields& f) {
                s.content = f.Str("content");
                s.wheelStep = f.Num("wheelStep", 120);
                if (s.wheelStep <= 0) f.Fail("'wheelStep' must be above 0");
            },
        .dump =
            [](const ScrollView& s, DumpFields& j) {
                j.Set("scroll", s.offset());
                j.Set("scrollMax", s.MaxOffset());
            },
    });
}

}  // namespace quizdor::eng
