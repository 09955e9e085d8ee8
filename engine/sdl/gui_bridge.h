#pragma once
// Dear ImGui's SDL backends behind the facade: the SDL backend hands its window,
// renderer and events through here, so neither side includes the other's headers.

#include "engine/gui/gui.h"

#include <filesystem>

struct SDL_Window;
struct SDL_Renderer;
typedef union SDL_Event SDL_Event;

namespace quizdor::eng {
class Engine;
}

namespace quizdor::eng::gui::sdl {

// The developer overlay of one window: its own GUI context, in window pixels, and what
// it keeps between frames. It goes before the window's renderer.
class DeveloperOverlay {
  public:
    DeveloperOverlay(SDL_Window* window, SDL_Renderer* renderer, const std::filesystem::path& font);
    ~DeveloperOverlay();
    DeveloperOverlay(const DeveloperOverlay&) = delete;
    DeveloperOverlay& operator=(const DeveloperOverlay&) = delete;

    // Feeds an event to the overlay; true when the overlay takes the mouse for it.
    bool Event(const SDL_Event* event);
    // One overlay frame, drawn at once on the renderer (in window pixels).
    void Draw(Engine& engine, float frameMs);

  private:
    ImGuiContext* ctx_ = nullptr;
    DebugOverlayState state_;
};

// Draws a game GUI host's last pass on an SDL renderer (a window's or a software one).
class GameRenderer {
  public:
    GameRenderer(Host& host, SDL_Renderer* renderer);
    ~GameRenderer();
    GameRenderer(const GameRenderer&) = delete;
    GameRenderer& operator=(const GameRenderer&) = delete;
    void Render();

  private:
    Host& host_;
};

}  // namespace quizdor::eng::gui::sdl
