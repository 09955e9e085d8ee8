#pragma once
// The persistent single-instance pattern, one per engine: the first instance created on
// a scene object is kept for the whole run and survives every scene change; a copy that
// a later scene brings destroys its whole object at once. Instance(engine) hands out the
// engine's kept one, or, when none is alive, the engine's detached instance that belongs
// to no object (it has no outputs and never counts as alive). The detached instance is
// made once per engine and kept with it, so a reference a caller holds stays valid while
// the engine runs.

#include "engine/engine.h"
#include "engine/world.h"

#include <memory>

namespace quizdor {

template <typename T>
class SingleInstance {
  public:
    static T& Instance(eng::Engine& engine) {
        Slot& s = engine.Service<Slot>();
        if (T* t = s.kept.get()) return *t;
        if (!s.detached) {
            s.detached = std::make_unique<T>();
            static_cast<SingleInstance&>(*s.detached).owner_ = &engine;
        }
        return *s.detached;
    }
    static bool HasLiveInstance(eng::Engine& engine) {
        return engine.Service<Slot>().kept.get() != nullptr;
    }

  protected:
    // Call from Awake. False when this is a duplicate: its object is being destroyed
    // and it must do nothing else.
    static bool Register(T* self) {
        Slot& s = self->engine().template Service<Slot>();
        if (T* existing = s.kept.get(); existing && existing != self) {
            self->world()->Destroy(self->object());
            return false;
        }
        s.kept = eng::Ref<T>(self);
        self->object()->KeepAcrossScenes();
        return true;
    }
    // The engine this instance serves: its object's, or the one that made the detached
    // instance. Throws EmptyHandle for an instance of neither kind.
    eng::Engine& context() const {
        const T* self = static_cast<const T*>(this);
        if (self->world()) return self->engine();
        if (!owner_) throw eng::EmptyHandle("a single instance outside any engine");
        return *owner_;
    }

  private:
    struct Slot {
        eng::Ref<T> kept;
        std::unique_ptr<T> detached;
    };
    eng::Engine* owner_ = nullptr;  // set on the detached instance only
};

}  // namespace quizdor
