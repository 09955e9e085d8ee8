// The SDL window on the dummy video driver: touches reach the canvas through the
// letterbox, and the exit screenshot holds the last frame.

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/sdl/sdl_app.h"
#include "engine/widgets/button.h"
#include "tests/support/scene_fixture.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

namespace eng = quizdor::eng;

// Touches the canvas points it is given, one a frame, as a finger on a window of the
// given size would; quits when done.
struct Toucher : eng::Controller {
    int clicks = 0, frame = 0, windowW = 0, windowH = 0;
    std::vector<std::pair<float, float>> canvasPoints;
    Toucher() {
        Bind("hit", [this] { ++clicks; });
    }
    void Update() override {
        ++frame;
        size_t i = static_cast<size_t>(frame - 1);
        if (i >= canvasPoints.size()) {
            if (frame > static_cast<int>(canvasPoints.size()) + 2) engine().services().Quit();
            return;
        }
        // Where the canvas point lies in the window, letterboxed.
        float s = std::min(windowW / 720.f, windowH / 1280.f);
        float wx = (windowW - 720 * s) / 2 + canvasPoints[i].first * s;
        float wy = (windowH - 1280 * s) / 2 + canvasPoints[i].second * s;
        for (Uint32 type : {SDL_FINGERDOWN, SDL_FINGERUP}) {
            SDL_Event e{};
            e.type = type;
            e.tfinger.fingerId = 7;
            e.tfinger.x = wx / static_cast<float>(windowW);
            e.tfinger.y = wy / static_cast<float>(windowH);
            SDL_PushEvent(&e);
        }
    }
};

class SdlWindowTest : public quizdor::test::SceneFixture {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        SceneFixture::SetUp();
        Write("t", R"({"objects": [
            {"name": "Bg", "rect": [0, 0, 720, 1280], "sprite": {"sprite": "white", "color": "#ff0000"}},
            {"name": "T", "controller": {"class": "Toucher"}, "children": [
              {"name": "Target", "rect": [460, 1000, 200, 200], "button": {"call": "hit"}}]}]})");
        Register<Toucher>("Toucher");
        ASSERT_TRUE(engine_->scenes().LoadNow("t"));
        toucher_ = Get<Toucher>("T");
    }
    Toucher* toucher_ = nullptr;
};

TEST_F(SdlWindowTest, TouchesMapThroughTheLetterboxAndTheExitScreenshotHoldsTheLastFrame) {
    eng::sdl::WindowOptions options;
    options.width = 600;  // wider than the canvas: bars left and right
    options.height = 800;
    options.screenshotOnExit = root_ / "exit.png";
    toucher_->windowW = options.width;
    toucher_->windowH = options.height;
    // Inside the button near its far corner, then just outside it, then in the bar.
    toucher_->canvasPoints = {{650, 1190}, {455, 1100}, {-50, 1100}};
    std::string error;
    ASSERT_TRUE(eng::sdl::RunWindow(*engine_, QUIZDOR_SOURCE_DATA, options, error)) << error;
    EXPECT_EQ(toucher_->clicks, 1);
    SDL_Surface* shot = IMG_Load((root_ / "exit.png").c_str());
    ASSERT_NE(shot, nullptr) << IMG_GetError();
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(shot, SDL_PIXELFORMAT_RGBA32, 0);
    ASSERT_NE(rgba, nullptr);
    auto pixel = [&](int x, int y) {
        const auto* p = static_cast<const Uint8*>(rgba->pixels) + y * rgba->pitch + x * 4;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(pixel(rgba->w / 2, rgba->h / 2), (std::vector<int>{255, 0, 0})) << "the canvas";
    SDL_FreeSurface(rgba);
    SDL_FreeSurface(shot);
}

// The developer overlay is made after the first present unless that frame shows it.
TEST_F(SdlWindowTest, TheOverlayShownFromTheStartIsOnTheFirstFrame) {
    Write("plain", R"({"objects": [
        {"name": "Bg", "rect": [0, 0, 720, 1280], "sprite": {"sprite": "white"}}]})");
    auto lastFrame = [&](bool overlay) {
        ASSERT_TRUE(engine_->scenes().LoadNow("plain"));
        eng::sdl::WindowOptions options;
        options.exitAfterFrames = 1;
        options.debugOverlay = overlay;
        options.screenshotOnExit = root_ / (overlay ? "overlay.png" : "plain.png");
        std::string error;
        ASSERT_TRUE(eng::sdl::RunWindow(*engine_, QUIZDOR_SOURCE_DATA, options, error)) << error;
    };
    lastFrame(false);
    lastFrame(true);
    SDL_Surface* plain = IMG_Load((root_ / "plain.png").c_str());
    SDL_Surface* overlay = IMG_Load((root_ / "overlay.png").c_str());
    ASSERT_NE(plain, nullptr) << IMG_GetError();
    ASSERT_NE(overlay, nullptr) << IMG_GetError();
    ASSERT_EQ(plain->pitch * plain->h, overlay->pitch * overlay->h);
    EXPECT_NE(
        SDL_memcmp(plain->pixels, overlay->pixels, static_cast<size_t>(plain->pitch * plain->h)), 0)
        << "the overlay is drawn";
    SDL_FreeSurface(plain);
    SDL_FreeSurface(overlay);
}

// Pushes a key press (of a key nothing is bound to) on one frame and counts frames.
struct KeyAt : eng::Controller {
    int frames = 0, pushAt = 0;
    void Update() override {
        if (++frames != pushAt) return;
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = SDLK_F5;
        SDL_PushEvent(&e);
    }
};

TEST_F(SdlWindowTest, AStillWindowIsPresentedOnceAndAgainOnlyAfterAnEvent) {
    Write("still", R"({"objects": [
        {"name": "Bg", "rect": [0, 0, 720, 1280], "sprite": {"sprite": "white"}},
        {"name": "Title", "rect": [60, 100, 600, 80], "label": {"text": "Meniu"}},
        {"name": "K", "controller": {"class": "KeyAt"}}]})");
    Register<KeyAt>("KeyAt");
    ASSERT_TRUE(engine_->scenes().LoadNow("still"));
    Get<KeyAt>("K")->pushAt = 15;
    eng::sdl::WindowStats stats;
    eng::sdl::WindowOptions options;
    options.exitAfterFrames = 30;
    options.stats = &stats;
    int firstPresents = 0;
    options.onFirstPresent = [&] { ++firstPresents; };
    std::string error;
    ASSERT_TRUE(eng::sdl::RunWindow(*engine_, QUIZDOR_SOURCE_DATA, options, error)) << error;
    EXPECT_EQ(stats.frames, 30u);
    EXPECT_EQ(Get<KeyAt>("K")->frames, 30) << "frames run whether presented or not";
    // The event is read at the start of the next frame.
    EXPECT_EQ(stats.presentedFrames, (std::vector<uint64_t>{1, 16}));
    EXPECT_EQ(stats.presented, 2u);
    EXPECT_EQ(stats.skippedMs.size(), 28u);
    EXPECT_EQ(firstPresents, 1);

    // Presenting every frame (the benchmark's comparison) presents them all.
    ASSERT_TRUE(engine_->scenes().LoadNow("still"));
    eng::sdl::WindowStats every;
    options.presentOnlyChanges = false;
    options.exitAfterFrames = 10;
    options.stats = &every;
    ASSERT_TRUE(eng::sdl::RunWindow(*engine_, QUIZDOR_SOURCE_DATA, options, error)) << error;
    EXPECT_EQ(every.presented, 10u);
}

}  // namespace
