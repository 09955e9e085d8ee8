#pragma once
// A controller is a component with operations that buttons call by name, the objects
// it looks up by name, and the timed sequences and repeating timers it owns: all of
// them end when it goes.
//
// Lookups are declared once, as members:
//     eng::Lookup<eng::Label> labelTime{this, "labelTime"};
// The scene loader refuses a scene without them (that is Requires()), and they are
// resolved before Start(), so the two cannot drift apart.

#include "engine/audio.h"
#include "engine/sequence.h"
#include "engine/world.h"

#include <functional>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

namespace quizdor::eng {

// An object a controller needs, and the component it takes from it. `kind` is the
// widget's scene key ("label", "sprite", "button", "tween_alpha", "tween_scale",
// "particles", "audio") or "controller". A lookup fills `type` instead, and the loader
// names the kind from the widget registry.
struct Requirement {
    std::string object;
    std::string kind;
    const std::type_info* type = nullptr;
    std::function<bool(const Object&)> present;  // set with `type`
};

class Controller;

class LookupBase {
  public:
    LookupBase(const LookupBase&) = delete;
    LookupBase& operator=(const LookupBase&) = delete;
    const std::string& objectName() const { return object_; }

  protected:
    LookupBase(Controller* owner, std::string object);
    virtual ~LookupBase() = default;
    [[noreturn]] void Gone(const char* type) const;
    std::string object_;

  private:
    friend class Controller;
    virtual Requirement requirement() const = 0;
    virtual void Resolve(const World& world) = 0;
};

// A component of a named object in the scene (or among the kept objects), found once
// before the owner's Start. `->` throws EmptyHandle naming the object when it is gone.
template <typename T>
class Lookup : public LookupBase {
  public:
    Lookup(Controller* owner, std::string object) : LookupBase(owner, std::move(object)) {}
    T* get() const { return ref_.get(); }
    T* operator->() const {
        if (T* t = ref_.get()) return t;
        Gone(typeid(T).name());
    }
    explicit operator bool() const { return ref_.get() != nullptr; }
    operator Ref<T>() const { return ref_; }  // NOLINT: hands out the checked handle

  private:
    Requirement requirement() const override {
        return {object_, {}, &typeid(T), [](const Object& o) { return o.Get<T>() != nullptr; }};
    }
    void Resolve(const World& world) override;
    Ref<T> ref_;
};

class Controller : public Component {
  public:
    // An operation, handed the control that called it (the button clicked, the
    // drop-down picked from).
    using Operation = std::function<void(Component& sender)>;

    Controller();
    ~Controller() override;
    Controller* AsController() override { return this; }
    // Runs the named operation for `sender`; false when this controller has none of
    // that name. An error inside it is logged and ends only that call.
    bool Invoke(const std::string& op, Component& sender);
    bool HasOp(const std::string& op) const { return ops_.count(op) != 0; }

    // What this controller needs in its scene: its lookups. Override to add more
    // (call the base and append).
    virtual std::vector<Requirement> Requires() const;

    // The device back key while this controller's object holds the input (a modal
    // card); true when handled.
    virtual bool OnBack() { return false; }

    // Audio clips set up with the scene, by field name.
    std::map<std::string, AudioClip> clips;
    AudioClip Clip(const std::string& name) const {
        auto it = clips.find(name);
        return it == clips.end() ? AudioClip{name, {}} : it->second;
    }

    SequenceRunner& sequences() { return sequences_; }
    Timers& timers() { return timers_; }
    // The game clock of this controller's world; null for a detached controller.
    const Clock* clock() const;

    // Called by the world when the object goes, after OnDestroy.
    void EndAll();
    // Finds every lookup; the world calls it before Start.
    void ResolveLookups();

  protected:
    // An operation that needs no sender, or one shared by many controls that reads
    // which one called it.
    void Bind(std::string name, std::function<void()> fn) {
        ops_[std::move(name)] = [fn = std::move(fn)](Component&) { fn(); };
    }
    void Bind(std::string name, Operation fn) { ops_[std::move(name)] = std::move(fn); }
    SeqHandle StartSequence(Sequence s) { return sequences_.Start(std::move(s)); }
    void StopSequence(SeqHandle h) { sequences_.Cancel(h); }
    bool SequenceRunning(SeqHandle h) const { return sequences_.Running(h); }
    void StartRepeating(std::string name, double first, double period, std::function<void()> fn) {
        timers_.Start(std::move(name), first, period, std::move(fn));
    }
    void CancelRepeating(const std::string& name) { timers_.Cancel(name); }

  private:
    friend class LookupBase;
    std::map<std::string, Operation> ops_;
    std::vector<LookupBase*> lookups_;
    SequenceRunner sequences_;
    Timers timers_;
};

template <typename T>
void Lookup<T>::Resolve(const World& world) {
    Object* o = world.Find(object_);
    ref_ = o ? o->template Get<T>() : nullptr;
}

}  // namespace quizdor::eng
