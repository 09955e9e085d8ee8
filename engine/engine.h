#pragma once
// The engine context: the world of objects with the one game clock, input,
// preferences, text resources, audio, app services, scenes, the widget registry and
// the services a game provides (an ad service, ...), and the frame loop that drives
// them. A component reaches it with `engine()`.
//
// Frame order: input (button presses), start of new components, the actions other
// threads posted to the main thread, update of every live component, sequences and
// timers due this frame, animation (tweens, particles), then a pending scene load. Rendering is the
// backend's, from the draw list.

#include "engine/audio.h"
#include "engine/clock.h"
#include "engine/gui_host.h"
#include "engine/input.h"
#include "engine/localisation.h"
#include "engine/main_thread.h"
#include "engine/navigation.h"
#include "engine/prefs.h"
#include "engine/presentation.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "engine/services.h"
#include "engine/widgets/registry.h"
#include "engine/world.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <typeindex>

namespace quizdor::eng {

class Button;
class InputField;

struct EngineConfig {
    std::filesystem::path dataRoot;
    std::filesystem::path prefsPath;     // ":memory:" for a store that is never written
    std::filesystem::path dataFolder;    // where the device id is kept
    std::unique_ptr<AudioDevice> audio;  // null: no sound device
    std::string language = "Romanian";   // data/i18n/<language>.json
};

class Engine {
  public:
    explicit Engine(EngineConfig config);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void Frame(const InputFrame& input, double dt = Clock::kFrame);

    World& world() { return world_; }
    const World& world() const { return world_; }
    Clock& clock() { return world_.clock(); }
    Input& input() { return input_; }
    PreferenceStore& prefs() { return *prefs_; }
    Resources& resources() { return resources_; }
    Audio& audio() { return audio_; }
    Services& services() { return services_; }
    SceneManager& scenes() { return scenes_; }
    WidgetRegistry& widgets() { return widgets_; }
    const WidgetRegistry& widgets() const { return widgets_; }
    Localisation& localisation() { return localisation_; }
    // The keyboard and controller focus ring.
    Navigation& navigation() { return navigation_; }
    // Text size, reduced motion, high contrast.
    Presentation& presentation() { return presentation_; }
    const Presentation& presentation() const { return presentation_; }
    const Navigation& navigation() const { return navigation_; }

    // The input field taking the keyboard, if any. A tap elsewhere, Enter on a
    // one-line field or the back key ends the focus.
    void Focus(InputField* field);
    InputField* focused() const;
    bool WantsTextInput() const { return focused() != nullptr; }

    // Work other threads hand to the main thread, drained once a frame before the
    // components update (engine/main_thread.h). Post through a MainThreadTarget.
    MainThreadQueue& mainThread() { return *mainThread_; }
    std::weak_ptr<MainThreadQueue> mainThreadQueue() const { return mainThread_; }

    // A service the game provides, one per type, owned by the engine (the ad service).
    template <typename T>
    T* Provided() const {
        auto it = provided_.find(typeid(T));
        return it == provided_.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    template <typename T>
    T& Provide(std::unique_ptr<T> service) {
        T& ref = *service;
        provided_[typeid(T)] = std::shared_ptr<void>(std::move(service));
        return ref;
    }
    template <typename T>
    void Withdraw() {
        provided_.erase(typeid(T));
    }
    // The engine's one T, made on first use and kept as long as the engine: the state
    // the game keeps per run (the question bank, the kept instances, the settings).
    template <typename T>
    T& Service() {
        if (T* t = Provided<T>()) return *t;
        return Provide(std::make_unique<T>());
    }

    // Saves the current frame as PNG; set by the backend (the SDL software renderer in
    // the game); false when none is set or saving failed.
    std::function<bool(Engine&, const std::filesystem::path&)> screenshot;

    // Button hit-testing: the topmost live button at a canvas point, or null when
    // nothing or an input-blocking object is there.
    Button* ButtonAt(float x, float y) const;
    // The topmost object holding the input (a modal card), if any.
    Object* InputHolder() const;

    // Queues a click on a button for the next frame's input phase (the automation
    // mode's tap).
    void QueueClick(Button* b);
    // Forgets the press of a pointer, so its release clicks nothing (a drag that
    // scrolls a list started on one of its buttons).
    void CancelPress(int pointerId);

    // The immediate-mode GUI host (engine/gui attaches one); null: GUI components draw
    // nothing.
    void SetGui(std::unique_ptr<GuiHost> host) { gui_ = std::move(host); }
    GuiHost* gui() const { return gui_.get(); }

    // 0 stops game time (a modal card is up), 1 runs it.
    void SetTimeScale(double s) { timeScale_ = s; }
    double timeScale() const { return timeScale_; }

  private:
    void HandlePointers(const InputFrame& f);
    void HandleKeys(const InputFrame& f);
    void HandleTyping(InputFrame& f);
    void RunGuiPass(const InputFrame& in, double dt);

    WidgetRegistry widgets_;
    World world_;
    Input input_;
    std::unique_ptr<PreferenceStore> prefs_;
    Resources resources_;
    Audio audio_;
    Services services_;
    SceneManager scenes_;
    Localisation localisation_;
    Navigation navigation_{*this};
    Presentation presentation_;
    std::shared_ptr<MainThreadQueue> mainThread_ = std::make_shared<MainThreadQueue>();
    ObjectId focused_;
    std::map<std::type_index, std::shared_ptr<void>> provided_;
    std::map<int, ObjectId> pressed_;  // pointer id -> button object pressed
    std::vector<ObjectId> queuedClicks_;
    double timeScale_ = 1;
    std::unique_ptr<GuiHost> gui_;
    bool guiMissingWarned_ = false;
};

template <typename T>
MainThreadTarget<T>::MainThreadTarget(T& component) {
    World* world = component.world();
    if (!world || !world->engine()) return;
    queue_ = world->engine()->mainThreadQueue();
    id_ = Ref<T>(&component).id();
}

}  // namespace quizdor::eng
