#pragma once
// The immediate-mode GUI facade (Dear ImGui underneath). Two users: the developer
// overlay (in window pixels, drawn by the SDL backend) and the game's GUI components,
// whose pass runs inside the engine's frame in canvas pixels (720 x 1280, from the
// top-left) on a host attached with Attach(). No ImGui header leaks out of engine/gui.

#include "engine/color.h"
#include "engine/object.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct ImGuiContext;
struct ImDrawData;

namespace quizdor::eng {
class Engine;
}

namespace quizdor::eng::gui {

// Loads DejaVu Sans with the ranges Romanian needs (ă â î ș ț and their capitals).
void LoadFont(const std::filesystem::path& ttf, float size);

bool BeginWindow(const char* title, float x, float y, float w, float h);
void EndWindow();
void Text(const std::string& text);
bool Button(const char* label);
void Separator();
// A scrolled region of the given height; its position is clamped to its content.
void BeginScroll(const char* id, float height);
void EndScroll();

// What the developer overlay keeps between its frames: the screens found in the scene
// folder, listed once.
struct DebugOverlayState {
    std::vector<std::string> scenes;
};

// The developer overlay (F1 in a window): frame time, scene, objects, the screens to
// jump to, recent log.
void DebugOverlay(Engine& engine, float frameMs, DebugOverlayState& state);

// ---- The game's GUI: skins, styles, windows, scroll views and buttons ----

// How one kind of control looks.
struct Style {
    Color background{0.17f, 0.27f, 0.53f, 1};
    Color hover{0.23f, 0.35f, 0.65f, 1};
    Color active{0.12f, 0.2f, 0.42f, 1};
    Color text{1, 1, 1, 1};
};

// The look of a whole GUI: windows, their titles, buttons.
struct Skin {
    Style window{{0.09f, 0.13f, 0.29f, 0.97f}, {}, {}, {1, 1, 1, 1}};
    Style title{{0.12f, 0.19f, 0.4f, 1}, {}, {}, {0.96f, 0.72f, 0.24f, 1}};
    Style button;
    float fontSize = 28;
    float rounding = 10;
};

// What a pass drew, for tests and benchmarks: the buttons with their canvas rects
// (before clipping) and the style they were drawn with.
struct DrawnButton {
    std::string label;
    Rect rect;
    Style style;
};

// The canvas the GUI draws on.
float ScreenWidth();
float ScreenHeight();

// The skin later controls of this pass use (until the next UseSkin).
void UseSkin(const Skin& skin);
const Skin& CurrentSkin();

// A window at `rect` (canvas pixels) titled `title`, whose contents `contents(id)`
// draws in the window's own coordinates (from its top-left corner, title bar
// included). Returns the window's rectangle.
Rect Window(int id, const Rect& rect, const std::string& title,
            const std::function<void(int)>& contents);

// A scroll view showing `visible` (in the enclosing coordinates) of a content area
// `content`, scrolled to `position`; controls inside until EndScrollView use the
// content's coordinates. Returns the position kept within the scrollable range: 0 to
// content size minus visible size on each axis, 0 where the content fits. A scroll bar
// shows on an axis whose content does not fit, or always when forced.
Vec2 BeginScrollView(const Rect& visible, Vec2 position, const Rect& content,
                     bool alwaysShowHorizontal = false, bool alwaysShowVertical = false);
void EndScrollView();

// A button filling `rect`; true on the frame it is clicked (pressed and released over
// it). Without a style, the skin's button style.
bool Button(const Rect& rect, const std::string& label);
bool Button(const Rect& rect, const std::string& label, const Style& style);

// The game GUI host of an engine: runs the GUI pass of its GUI components each frame,
// with the mouse of the frame's pointer events (pointer 0). Rendering is the backend's:
// drawData() is the last pass's drawing.
class Host;
Host& Attach(Engine& engine, const std::filesystem::path& fontFile, float fontSize = 28);
Host* HostOf(Engine& engine);

class Host {
  public:
    Host(std::filesystem::path fontFile, float fontSize);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    ImGuiContext* context();
    ImDrawData* drawData();
    const std::vector<DrawnButton>& buttons() const { return buttons_; }
    bool drew() const { return drew_; }
    // Written by the pass that runs on this host.
    std::vector<DrawnButton>& buttonsRecord() { return buttons_; }
    void SetDrew(bool d) { drew_ = d; }

  private:
    ImGuiContext* ctx_ = nullptr;
    std::filesystem::path font_;
    float fontSize_;
    std::vector<DrawnButton> buttons_;
    bool drew_ = false;
};

}  // namespace quizdor::eng::gui
