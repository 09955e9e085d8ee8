#include "engine/sdl/sdl_app.h"

#include "engine/draw_list.h"
#include "engine/engine.h"
#include "engine/gui/gui.h"
#include "engine/log.h"
#include "engine/present_gate.h"
#include "engine/sdl/frame_pacing.h"
#include "engine/sdl/gui_bridge.h"
#include "engine/sdl/sdl_events.h"
#include "engine/sdl/sdl_renderer.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace quizdor::eng::sdl {
namespace {

// Opens the first haptic device or rumbling game controller, if there is one.
class Vibrator {
  public:
    Vibrator() {
        if (SDL_InitSubSystem(SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER) != 0) return;
        inited_ = true;
        if (SDL_NumHaptics() > 0) {
            haptic_ = SDL_HapticOpen(0);
            if (haptic_ && SDL_HapticRumbleInit(haptic_) != 0) {
                SDL_HapticClose(haptic_);
                haptic_ = nullptr;
            }
        }
        for (int i = 0; !haptic_ && !pad_ && i < SDL_NumJoysticks(); ++i)
            if (SDL_IsGameController(i)) pad_ = SDL_GameControllerOpen(i);
    }
    ~Vibrator() {
        if (haptic_) SDL_HapticClose(haptic_);
        if (pad_) SDL_GameControllerClose(pad_);
        if (inited_) SDL_QuitSubSystem(SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER);
    }
    Vibrator(const Vibrator&) = delete;
    Vibrator& operator=(const Vibrator&) = delete;
    // False when nothing here can vibrate.
    bool Pulse() {
        if (haptic_) return SDL_HapticRumblePlay(haptic_, 0.6f, 150) == 0;
        if (pad_) return SDL_GameControllerRumble(pad_, 0x9000, 0x9000, 150) == 0;
        return false;
    }

  private:
    bool inited_ = false;
    SDL_Haptic* haptic_ = nullptr;
    SDL_GameController* pad_ = nullptr;
};

// The window and its renderer, with the canvas letterboxed in.
struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
};

bool OpenWindow(const WindowOptions& options, Window& out, std::string& error) {
    out.window =
        SDL_CreateWindow("Quizdor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                         options.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!out.window) {
        error = SDL_GetError();
        return false;
    }
    out.renderer =
        SDL_CreateRenderer(out.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!out.renderer) out.renderer = SDL_CreateRenderer(out.window, -1, 0);
    if (!out.renderer) {
        error = SDL_GetError();
        SDL_DestroyWindow(out.window);
        return false;
    }
    SDL_RenderSetLogicalSize(out.renderer, static_cast<int>(kCanvasWidth),
                             static_cast<int>(kCanvasHeight));
    return true;
}

// Draws a frame that is presented: the draw list and the game's GUI on the canvas, the
// developer overlay in window pixels, the exit screenshot from the back buffer. Returns
// the milliseconds the game's own drawing took (the overlay's frame time).
double PresentFrame(const Window& w, Renderer& renderer, const PresentGate& gate,
                    gui::sdl::GameRenderer* gameGui, Engine& engine,
                    gui::sdl::DeveloperOverlay* overlay, float frameMs,
                    const std::filesystem::path& screenshot) {
    const Uint64 start = SDL_GetPerformanceCounter();
    renderer.Draw(gate.shown(), [&] {
        if (gameGui) gameGui->Render();
    });
    const double drawMs = static_cast<double>(SDL_GetPerformanceCounter() - start) /
                          static_cast<double>(SDL_GetPerformanceFrequency()) * 1000;
    if (overlay) {
        SDL_RenderSetLogicalSize(w.renderer, 0, 0);
        SDL_RenderSetScale(w.renderer, 1, 1);
        SDL_RenderSetViewport(w.renderer, nullptr);
        overlay->Draw(engine, frameMs);
        SDL_RenderSetLogicalSize(w.renderer, static_cast<int>(kCanvasWidth),
                                 static_cast<int>(kCanvasHeight));
    }
    // After present the back buffer's contents are undefined.
    if (!screenshot.empty()) SaveScreenshot(w.renderer, screenshot);
    SDL_RenderPresent(w.renderer);
    return drawMs;
}

// This frame's events into `in`. The developer overlay, when shown, takes the mouse
// where it wants it. False when the window was closed.
bool PollEvents(EventTranslator& events, InputFrame& in, gui::sdl::DeveloperOverlay* devOverlay,
                bool& overlay, bool& mustPresent) {
    bool open = true;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (ForcesPresent(e)) mustPresent = true;
        if (overlay) {
            const bool wants = devOverlay && devOverlay->Event(&e);
            const bool mouse = e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP ||
                               e.type == SDL_MOUSEMOTION;
            // A release still ends a touch the overlay did not see begin.
            if (mouse && wants &&
                !(e.type == SDL_MOUSEBUTTONUP &&
                  events.touches().Tracking(EventTranslator::kMouseTouch)))
                continue;
        }
        const EventTranslator::Outcome outcome = events.Translate(e, in);
        if (outcome.quit) open = false;
        if (outcome.toggleOverlay) overlay = !overlay;
    }
    return open;
}

}  // namespace

bool RunWindow(Engine& engine, const std::filesystem::path& dataRoot, const WindowOptions& options,
               std::string& error) {
    // The first screen's images are decoded and its texts rendered, and the window's icon
    // decoded, while SDL's video, the window and its renderer come up (the renderer's start
    // is the longest step of start-up on software GL). Nothing else uses SDL_ttf meanwhile.
    const std::filesystem::path iconFile = dataRoot / "sprites" / "ui" / "app_icon.png";
    Renderer::Prepared prepared;
    SDL_Surface* icon = nullptr;
    std::string iconError;
    std::thread preparer(
        [&prepared, &icon, &iconError, &iconFile, list = BuildDrawList(engine.world()), dataRoot] {
            prepared = PrepareDrawing(list, dataRoot);
            icon = IMG_Load(iconFile.c_str());
            if (!icon) iconError = IMG_GetError();  // SDL's error is the thread's own
        });
    struct Join {
        std::thread& t;
        ~Join() {
            if (t.joinable()) t.join();
        }
    } joinOnReturn{preparer};
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = SDL_GetError();
        preparer.join();
        if (icon) SDL_FreeSurface(icon);
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    Window w;
    if (!OpenWindow(options, w, error)) {
        preparer.join();
        if (icon) SDL_FreeSurface(icon);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return false;
    }
    preparer.join();
    // The window manager's icon (task bar, switcher): the same art as the installed icons.
    // Set after the first present: the X server takes its quarter megabyte meanwhile.
    auto setIcon = [&] {
        if (icon) {
            SDL_SetWindowIcon(w.window, icon);
            SDL_FreeSurface(icon);
            icon = nullptr;
        } else {
            log::Warn("window icon: cannot load {}: {}", iconFile.string(), iconError);
        }
    };
    bool overlay = options.debugOverlay;
    // The developer overlay (F1) draws with Dear ImGui in window pixels; the game's GUI
    // pass draws in canvas pixels, letterboxed like the rest. Both build a font atlas, so
    // they are made after the first present unless that frame needs them.
    std::unique_ptr<gui::sdl::DeveloperOverlay> devOverlay;
    auto readyOverlay = [&] {
        if (!devOverlay)
            devOverlay = std::make_unique<gui::sdl::DeveloperOverlay>(
                w.window, w.renderer, dataRoot / "fonts" / "DejaVuSans.ttf");
    };
    std::unique_ptr<gui::sdl::GameRenderer> gameGui;
    auto readyGameGui = [&] {
        if (gui::Host* host = gui::HostOf(engine); host && !gameGui)
            gameGui = std::make_unique<gui::sdl::GameRenderer>(*host, w.renderer);
    };
    // Controllers and the vibration motor are opened after the first present too (SDL
    // announces the controllers present then as added devices).
    GamePads pads;
    EventTranslator events({.fingerToCanvas =
                                [&w](float nx, float ny) {
                                    int ww, wh;
                                    SDL_GetWindowSize(w.window, &ww, &wh);
                                    Vec2 p;
                                    SDL_RenderWindowToLogical(w.renderer, static_cast<int>(nx * ww),
                                                              static_cast<int>(ny * wh), &p.x,
                                                              &p.y);
                                    return p;
                                },
                            .wantsText = [&engine] { return engine.WantsTextInput(); },
                            .clipboard =
                                [] {
                                    std::string text;
                                    if (char* clip = SDL_GetClipboardText()) {
                                        text = clip;
                                        SDL_free(clip);
                                    }
                                    return text;
                                },
                            .pads = &pads});
    double frameMs = 0;
    uint64_t frames = 0;
    // A short vibration: the device's haptic motor, else a game controller's rumble.
    auto vibrator = std::make_shared<std::unique_ptr<Vibrator>>();
    engine.services().vibrator = [vibrator] { return *vibrator && (*vibrator)->Pulse(); };
    engine.services().urlOpener = [](const std::string& url) {
        if (SDL_OpenURL(url.c_str()) != 0) log::Warn("cannot open {}: {}", url, SDL_GetError());
    };
    auto afterFirstPresent = [&] {
        if (options.onFirstPresent) options.onFirstPresent();
        setIcon();
        readyOverlay();
        readyGameGui();
        pads.Open();
        *vibrator = std::make_unique<Vibrator>();
    };
    {
        Renderer renderer(w.renderer, dataRoot);
        renderer.Adopt(prepared);
        Uint64 last = SDL_GetPerformanceCounter();
        const double freq = static_cast<double>(SDL_GetPerformanceFrequency());
        bool running = true;
        PresentGate gate;
        while (running && !engine.services().quitRequested()) {
            InputFrame in;
            if (overlay) readyOverlay();
            bool mustPresent = !options.presentOnlyChanges || overlay;
            if (!PollEvents(events, in, devOverlay.get(), overlay, mustPresent)) running = false;
            // Text input (the on-screen keyboard on phones) only while a field has focus.
            if (engine.WantsTextInput() != static_cast<bool>(SDL_IsTextInputActive())) {
                if (engine.WantsTextInput())
                    SDL_StartTextInput();
                else
                    SDL_StopTextInput();
            }
            Uint64 now = SDL_GetPerformanceCounter();
            double dt = std::min(0.1, static_cast<double>(now - last) / freq);
            last = now;
            in.touches = events.touches().Frame(dt);
            engine.Frame(in, dt);
            const uint64_t frame = ++frames;
            if (options.exitAfterFrames > 0 &&
                frame >= static_cast<uint64_t>(options.exitAfterFrames))
                running = false;
            const bool lastFrame = !running || engine.services().quitRequested();
            // The exit screenshot needs this frame in the back buffer.
            if (lastFrame && !options.screenshotOnExit.empty()) mustPresent = true;
            // The game's GUI layer is not in the draw list: a screen that has one (a
            // gliding list) is drawn every frame.
            if (engine.gui() && engine.gui()->HasDrawing()) {
                mustPresent = true;
                readyGameGui();
            }
            if (overlay) readyOverlay();
            const bool presented = gate.Decide(BuildDrawList(engine.world()), mustPresent);
            if (presented) {
                const double drawMs =
                    PresentFrame(w, renderer, gate, gameGui.get(), engine,
                                 overlay ? devOverlay.get() : nullptr, static_cast<float>(frameMs),
                                 lastFrame ? options.screenshotOnExit : std::filesystem::path());
                frameMs = 0.9 * frameMs + 0.1 * drawMs;
                if (gate.presented() == 1) afterFirstPresent();
            }
            const double spent = static_cast<double>(SDL_GetPerformanceCounter() - now) / freq;
            if (options.stats) {
                options.stats->frames = frames;
                options.stats->presented = gate.presented();
                (presented ? options.stats->presentedMs : options.stats->skippedMs)
                    .push_back(spent * 1000);
                if (presented) options.stats->presentedFrames.push_back(frame);
            }
            const FrameWait wait = PaceFrame(engine.services().targetFrameRate(), presented, spent);
            if (wait.kind == FrameWait::sleep)
                SDL_Delay(static_cast<Uint32>(wait.ms));
            else if (wait.kind == FrameWait::untilEvent)
                SDL_WaitEventTimeout(nullptr, wait.ms);
        }
    }
    engine.services().urlOpener = nullptr;
    engine.services().vibrator = nullptr;
    if (icon) SDL_FreeSurface(icon);  // no frame was presented
    gameGui.reset();
    devOverlay.reset();
    SDL_DestroyRenderer(w.renderer);
    SDL_DestroyWindow(w.window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return true;
}

}  // namespace quizdor::eng::sdl
