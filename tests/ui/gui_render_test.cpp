// The GUI layer on pixels: the headless screenshot path (the SDL software renderer, no
// window) draws it at its queue among the sprites, and in a window (SDL's dummy video
// driver) a mouse drag is a touch that scrolls the list.

#include "engine/draw_list.h"
#include "engine/engine.h"
#include "engine/gui/gui.h"
#include "engine/log.h"
#include "engine/sdl/gui_bridge.h"
#include "engine/sdl/sdl_app.h"
#include "engine/sdl/sdl_renderer.h"
#include "tests/support/scene_fixture.h"
#include "ui/gui_touch_scroll.h"
#include "ui/register.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace quizdor::test {
namespace {

// Red background, the list window in green with blue rows, and a yellow square raised
// above the GUI layer.
constexpr const char* kScene = R"({"name": "g", "objects": [
    {"name": "Bg", "rect": [0, 0, 720, 1280], "sprite": {"sprite": "white", "color": "#ff0000"}},
    {"name": "List", "rect": [0, 0, 0, 0], "touchScroll": {"numRows": 50, "rowSize": [600, 84],
      "windowMargin": [30, 150], "listMargin": [30, 70],
      "skin": {"window": {"background": "#00ff00"}, "title": {"background": "#00ff00"},
               "button": {"background": "#0000ff", "hover": "#0000ff", "active": "#0000ff"},
               "rounding": 0}}},
    {"name": "Top", "rect": [100, 600, 60, 60], "sprite": {"sprite": "white", "color": "#ffff00"},
     "setRenderQueue": {"renderQueue": 4100}},
    {"name": "Under", "rect": [400, 600, 60, 60], "sprite": {"sprite": "white", "color": "#ffffff"}}]})";

std::vector<int> Pixel(SDL_Surface* s, int x, int y) {
    const auto* p = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4;
    return {p[0], p[1], p[2]};
}

class GuiRenderTest : public SceneFixture {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        SceneFixture::SetUp();
        ui::Install(*engine_);
        Write("g", kScene);
        ASSERT_TRUE(engine_->scenes().LoadNow("g")) << eng::log::All().back();
    }
    // The PNG as RGBA pixels, scaled to the canvas when the window was smaller.
    SDL_Surface* Load(const std::filesystem::path& file) {
        SDL_Surface* shot = IMG_Load(file.c_str());
        EXPECT_NE(shot, nullptr) << IMG_GetError();
        if (!shot) return nullptr;
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(shot, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(shot);
        return rgba;
    }
};

TEST_F(GuiRenderTest, SoftwareScreenshotDrawsTheGuiLayerAtItsQueue) {
    engine_->Frame({});
    eng::gui::Host* host = eng::gui::HostOf(*engine_);
    ASSERT_NE(host, nullptr);
    const auto file = root_ / "shot.png";
    ASSERT_TRUE(eng::sdl::RenderToPng(eng::BuildDrawList(engine_->world()), QUIZDOR_SOURCE_DATA,
                                      file, [&](SDL_Renderer* r) {
                                          eng::gui::sdl::GameRenderer gui(*host, r);
                                          gui.Render();
                                      }));
    SDL_Surface* s = Load(file);
    ASSERT_NE(s, nullptr);
    using P = std::vector<int>;
    EXPECT_EQ(Pixel(s, 10, 10), (P{255, 0, 0})) << "outside the window: the sprites";
    EXPECT_EQ(Pixel(s, 45, 900), (P{0, 255, 0})) << "the window's margin";
    EXPECT_EQ(Pixel(s, 80, 230), (P{0, 0, 255})) << "row 0";
    EXPECT_EQ(Pixel(s, 130, 630), (P{255, 255, 0})) << "queue 4100 draws above the GUI";
    EXPECT_EQ(Pixel(s, 430, 630), (P{0, 0, 255})) << "queue 3000 stays under it";
    SDL_FreeSurface(s);
}

// Presses, moves and releases the left mouse button in window pixels, one event a frame,
// then quits.
struct MouseDragger : eng::Controller {
    std::vector<SDL_Event> events;
    size_t next = 0;
    int idle = 0;
    void Update() override {
        // SDL maps mouse events onto the canvas only for its renderer's window.
        Uint32 window = 0;
        for (Uint32 id = 1; id < 64 && !window; ++id)
            if (SDL_GetWindowFromID(id)) window = id;
        if (next < events.size()) {
            SDL_Event& e = events[next++];
            if (e.type == SDL_MOUSEMOTION)
                e.motion.windowID = window;
            else
                e.button.windowID = window;
            SDL_PushEvent(&e);
        } else if (++idle > 3) {
            engine().services().Quit();
        }
    }
};

TEST_F(GuiRenderTest, AMouseDragInAWindowScrollsTheList) {
    auto* dragger = engine_->world().CreateRoot("Dragger")->Add<MouseDragger>();
    // A 450 x 800 window shows the canvas at 0.625: canvas y 900 is window y 562.5.
    auto mouse = [](Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
            e.motion.state = SDL_BUTTON_LMASK;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
        }
        return e;
    };
    dragger->events.push_back(mouse(SDL_MOUSEBUTTONDOWN, 225, 560));
    for (int y = 550; y >= 450; y -= 10) dragger->events.push_back(mouse(SDL_MOUSEMOTION, 225, y));
    dragger->events.push_back(mouse(SDL_MOUSEBUTTONUP, 225, 450));
    eng::sdl::WindowOptions options;
    options.width = 450;
    options.height = 800;
    options.screenshotOnExit = root_ / "exit.png";
    std::string error;
    ASSERT_TRUE(eng::sdl::RunWindow(*engine_, QUIZDOR_SOURCE_DATA, options, error)) << error;
    auto* list = Get<ui::GUITouchScroll>("List");
    // 110 window pixels up the screen are 176 canvas pixels; the flick then glides on.
    EXPECT_GT(list->scrollPosition.y, 170);
    SDL_Surface* s = Load(root_ / "exit.png");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Pixel(s, 25, 450), (std::vector<int>{0, 255, 0})) << "the window, in a window";
    SDL_FreeSurface(s);
}

}  // namespace
}  // namespace quizdor::test
