#include "engine/engine.h"

#include "engine/controller.h"
#include "engine/log.h"
#include "engine/widgets/button.h"
#include "engine/widgets/input_field.h"
#include "engine/widgets/label.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace quizdor::eng {

Engine::Engine(EngineConfig config)
    : prefs_(std::make_unique<PreferenceStore>(config.prefsPath)),
      resources_(config.dataRoot),
      audio_(config.audio ? std::move(config.audio) : std::make_unique<NullAudio>()),
      scenes_(world_, widgets_, config.dataRoot / "scenes") {
    RegisterBuiltinWidgets(widgets_);
    world_.engine_ = this;
    services_.SetDataFolder(config.dataFolder);
    // `settle` waits for what other threads handed over and the main thread has not run.
    services_.AddBusyProbe("main-thread actions",
                           [queue = mainThread_.get()] { return !queue->Empty(); });
    localisation_.Load(config.dataRoot / "i18n", config.language);
    presentation_.LoadPalette(config.dataRoot / "palette.json");
}

Engine::~Engine() {
    // Objects go first: their OnDestroy may still reach the engine.
    std::vector<Object*> roots;
    for (auto& r : world_.roots()) roots.push_back(r.get());
    for (Object* r : roots) world_.Destroy(r);
    world_.Collect();
    // Provided services go before the world they may point into.
    provided_.clear();
}

Object* Engine::InputHolder() const {
    Object* holder = nullptr;
    world_.ForEach([&](Object& o) {
        // A popup shrunk to nothing (scale tween at rest) holds nothing.
        if (o.blocksInput && o.ActiveInHierarchy() && o.EffectiveAlpha() > 0.01f &&
            o.EffectiveScale() >= 0.05f)
            holder = &o;
    });
    return holder;
}

Button* Engine::ButtonAt(float x, float y) const {
    Button* hit = nullptr;
    world_.ForEach([&](Object& o) {
        if (!o.ActiveInHierarchy() || o.EffectiveScale() < 0.05f) return;
        Rect r = o.WorldRect();
        if (!r.Contains(x, y)) return;
        if (Rect clip; widgets_.ClipOf(o, clip) && !clip.Contains(x, y)) return;
        // Later in draw order is on top: a blocker hides whatever was found before it.
        if (o.blocksInput && o.EffectiveAlpha() > 0.01f) hit = nullptr;
        if (auto* b = o.Get<Button>()) hit = b;
    });
    return hit;
}

void Engine::Focus(InputField* field) {
    InputField* old = focused();
    if (old == field) return;
    focused_ = field && field->object() ? field->object()->id() : ObjectId{};
    if (old) old->UpdateCounter(false);
    if (field) {
        navigation_.Follow(field->object()->id());
        field->End();
        field->UpdateCounter(true);
    }
}

InputField* Engine::focused() const {
    Object* o = world_.Resolve(focused_);
    return o && o->ActiveInHierarchy() ? o->Get<InputField>() : nullptr;
}

// The focused field takes the typed text and the editing keys; the screen's button
// shortcuts stay off meanwhile (typing "a" must not choose answer A).
void Engine::HandleTyping(InputFrame& f) {
    InputField* field = focused();
    if (!field) return;
    Ref<InputField> keep(field);
    if (!f.text.empty()) field->Insert(f.text);
    std::vector<Key> passed;
    for (Key k : f.keysDown) {
        if (!keep) break;
        switch (k) {
            case Key::tab:
            case Key::shiftTab:
            case Key::up:
            case Key::down:
                // Moving the focus ring ends the typing; the key moves the ring.
                Focus(nullptr);
                passed.push_back(k);
                break;
            case Key::backspace:
                field->Backspace();
                break;
            case Key::del:
                field->Delete();
                break;
            case Key::left:
                field->Left();
                break;
            case Key::right:
                field->Right();
                break;
            case Key::home:
                field->Home();
                break;
            case Key::end:
                field->End();
                break;
            case Key::enter:
                if (field->multiline)
                    field->Insert("\n");
                else
                    Focus(nullptr);
                break;
            case Key::back:
                Focus(nullptr);
                break;
            default:
                break;
        }
    }
    if (keep) keep->UpdateCounter(focused() == keep.get());
    f.keysDown = std::move(passed);
    f.text.clear();
}

void Engine::HandlePointers(const InputFrame& f) {
    for (const PointerEvent& e : f.pointers) {
        if (e.kind == PointerEvent::down) {
            navigation_.PointerPressed();
            // A tap anywhere but on the focused field ends its focus.
            if (InputField* field = focused()) {
                Button* at = ButtonAt(e.x, e.y);
                if (!at || at->object() != field->object()) Focus(nullptr);
            }
            if (Button* b = ButtonAt(e.x, e.y)) {
                if (b->focusable) navigation_.Follow(b->object()->id());
                pressed_[e.id] = b->object()->id();
                if (b->IgnoredReason().empty()) b->pressed = true;
            }
        } else if (e.kind == PointerEvent::up) {
            auto it = pressed_.find(e.id);
            if (it == pressed_.end()) continue;
            Object* o = world_.Resolve(it->second);
            pressed_.erase(it);
            if (!o) continue;
            auto* b = o->Get<Button>();
            if (!b) continue;
            b->pressed = false;
            // A click is a press and a release on the same button.
            if (ButtonAt(e.x, e.y) == b) b->Click();
        } else if (e.kind == PointerEvent::move) {
            auto it = pressed_.find(e.id);
            if (it == pressed_.end()) continue;
            if (Object* o = world_.Resolve(it->second))
                if (auto* b = o->Get<Button>())
                    b->pressed = ButtonAt(e.x, e.y) == b && b->IgnoredReason().empty();
        }
    }
}

void Engine::CancelPress(int pointerId) {
    auto it = pressed_.find(pointerId);
    if (it == pressed_.end()) return;
    if (Object* o = world_.Resolve(it->second))
        if (auto* b = o->Get<Button>()) b->pressed = false;
    pressed_.erase(it);
}

void Engine::QueueClick(Button* b) {
    if (b && b->object()) queuedClicks_.push_back(b->object()->id());
}

void Engine::HandleKeys(const InputFrame& f) {
    for (Key k : f.keysDown) {
        if (k == Key::back || k == Key::none) continue;
        // A modal card keeps the keyboard: only its own buttons answer.
        Object* holder = InputHolder();
        auto inside = [&](Object* o) {
            for (Object* p = o; p; p = p->parent())
                if (p == holder) return true;
            return !holder;
        };
        Button* found = nullptr;
        world_.ForEach([&](Object& o) {
            if (found) return;
            if (auto* b = o.Get<Button>())
                if (std::find(b->keys.begin(), b->keys.end(), k) != b->keys.end() &&
                    b->IgnoredReason().empty() && inside(&o))
                    found = b;
        });
        if (found) found->Click();
    }
}

void Engine::RunGuiPass(const InputFrame& in, double dt) {
    std::vector<GuiComponent*> guis;
    for (Component* c : world_.LiveComponents())
        if (GuiComponent* g = c->AsGui(); g && c->ActiveAndEnabled()) guis.push_back(g);
    if (!gui_) {
        if (!guis.empty() && !guiMissingWarned_) {
            guiMissingWarned_ = true;
            log::Warn("{}: no GUI is attached to the engine; its GUI is not drawn",
                      guis.front()->object()->name());
        }
        return;
    }
    gui_->Pass(in, dt, guis);
}

void Engine::Frame(const InputFrame& f, double dt) {
    Clock& clock = world_.clock();
    dt *= timeScale_;
    clock.Advance(dt);
    InputFrame in = f;
    HandleTyping(in);
    // The device back key belongs to a modal card while one is up.
    if (Object* holder = InputHolder(); holder && std::erase(in.keysDown, Key::back) > 0) {
        bool handled = false;
        for (auto* c : holder->GetAll<Controller>()) {
            try {
                if ((handled = c->OnBack())) break;
            } catch (const std::exception& e) {
                log::Error("{}: back: {}", holder->name(), e.what());
            }
        }
        // A card with no controller (an open drop-down list) closes as a tap on its
        // backdrop would.
        for (Object* o = holder; o && !handled; o = o->parent())
            if (auto* closer = o->Get<Button>(); closer && !closer->focusable) {
                closer->Click();
                handled = true;
            }
    }
    navigation_.Refresh();
    navigation_.HandleKeys(in.keysDown);
    input_.Begin(in);
    HandlePointers(in);
    HandleKeys(in);
    for (ObjectId id : std::exchange(queuedClicks_, {}))
        if (Object* o = world_.Resolve(id))
            if (auto* b = o->Get<Button>()) b->Click();
    world_.StartPending();
    mainThread_->Drain(world_);
    for (Component* c : world_.LiveComponents()) {
        if (!c->ActiveAndEnabled()) continue;
        try {
            c->Update();
        } catch (const std::exception& e) {
            log::Error("{}: update: {}", c->object()->name(), e.what());
        }
    }
    for (Component* c : world_.LiveComponents()) {
        auto* ctl = c->AsController();
        if (!ctl || ctl->object()->destroyed()) continue;
        ctl->sequences().Tick(clock);
        if (!ctl->object()->destroyed()) ctl->timers().Tick(clock);
    }
    for (Component* c : world_.LiveComponents())
        if (c->ActiveAndEnabled()) c->Animate(dt);
    RunGuiPass(in, dt);
    scenes_.ProcessPending();
    world_.Collect();
    navigation_.Refresh();
}

}  // namespace quizdor::eng
