// The SDL backend's event translation and frame pacing, fed synthetic events: no window.

#include "engine/sdl/sdl_events.h"

#include "engine/sdl/frame_pacing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace eng = quizdor::eng;
using eng::Key;
using eng::sdl::EventTranslator;

// The event starts zeroed, so a field that is not set here reads as 0. `repeat` marks the further
// key-downs sent while a key is held.
SDL_Event KeyDown(SDL_Keycode sym, Uint16 mod = KMOD_NONE, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event Mouse(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    // SDL_Event is a union: motion and button events keep their position in different members, so
    // only the member that belongs to `type` may be filled.
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
        e.motion.which = which;
    } else {
        e.button.x = x;
        e.button.y = y;
        e.button.button = button;
        e.button.which = which;
    }
    return e;
}

// x and y are fractions of the window, from 0 to 1, as SDL reports touches. The Fixture scales
// them to the canvas.
SDL_Event Finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

// For events where the type alone matters, or whose other fields the caller fills in.
SDL_Event Typed(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

struct Fixture {
    // Read through `this` each time the translator asks, so a test can change it between two calls
    // of Feed. The captured pointer also means that a Fixture must stay where it was built.
    bool textField = false;
    EventTranslator events{{.fingerToCanvas =
                                [](float x, float y) {
                                    return eng::Vec2{x * 720, y * 1280};
                                },
                            .wantsText = [this] { return textField; },
                            .clipboard = [] { return std::string("lipit"); },
                            .pads = nullptr}};
    // Each call starts an empty InputFrame, but the touches live in `events` and carry over from
    // one call to the next.
    eng::InputFrame Feed(const std::vector<SDL_Event>& list) {
        eng::InputFrame in;
        for (const SDL_Event& e : list) events.Translate(e, in);
        return in;
    }
};

TEST(SdlEvents, KeysBecomeTheGamesKeysOncePerPressExceptEditingKeys) {
    struct Case {
        const char* name;
        SDL_Event event;
        std::vector<Key> keys;
    };
    const Case cases[] = {
        {"Escape is back", KeyDown(SDLK_ESCAPE), {Key::back}},
        {"the phone's back key", KeyDown(SDLK_AC_BACK), {Key::back}},
        {"Enter", KeyDown(SDLK_RETURN), {Key::enter}},
        {"keypad Enter", KeyDown(SDLK_KP_ENTER), {Key::enter}},
        {"a letter", KeyDown(SDLK_c), {Key::c}},
        {"a keypad digit", KeyDown(SDLK_KP_3), {Key::n3}},
        {"Tab", KeyDown(SDLK_TAB), {Key::tab}},
        {"Shift+Tab", KeyDown(SDLK_TAB, KMOD_LSHIFT), {Key::shiftTab}},
        {"Space", KeyDown(SDLK_SPACE), {Key::space}},
        {"a held letter does not repeat", KeyDown(SDLK_a, KMOD_NONE, true), {}},
        {"a held Enter does not repeat", KeyDown(SDLK_RETURN, KMOD_NONE, true), {}},
        {"a held arrow repeats", KeyDown(SDLK_LEFT, KMOD_NONE, true), {Key::left}},
        {"a held Backspace repeats", KeyDown(SDLK_BACKSPACE, KMOD_NONE, true), {Key::backspace}},
        {"a key the game does not use", KeyDown(SDLK_q), {}},
        {"F1 only toggles the overlay", KeyDown(SDLK_F1), {}},
    };
    for (const Case& c : cases) {
        // A new translator for each case, so no key state can leak from one into another.
        Fixture f;
        EXPECT_EQ(f.Feed({c.event}).keysDown, c.keys) << c.name;
    }
    Fixture f;
    eng::InputFrame in;
    // The overlay and quit requests come back in the result of Translate, not in the InputFrame.
    EXPECT_TRUE(f.events.Translate(KeyDown(SDLK_F1), in).toggleOverlay);
    EXPECT_FALSE(f.events.Translate(KeyDown(SDLK_F1, KMOD_NONE, true), in).toggleOverlay);
    EXPECT_TRUE(f.events.Translate(Typed(SDL_QUIT), in).quit);
}

TEST(SdlEvents, CtrlVPastesOnlyIntoAFocusedTextField) {
    Fixture f;
    EXPECT_EQ(f.Feed({KeyDown(SDLK_v, KMOD_LCTRL)}).text, "");
    f.textField = true;
    EXPECT_EQ(f.Feed({KeyDown(SDLK_v, KMOD_LCTRL)}).text, "lipit");
    EXPECT_EQ(f.Feed({KeyDown(SDLK_v)}).text, "") << "a plain v is typed through text input";
    SDL_Event typed = Typed(SDL_TEXTINPUT);
    // SDL delivers text as UTF-8 in a fixed array inside the event; this letter takes two bytes
    // and must arrive whole.
    std::snprintf(typed.text.text, sizeof typed.text.text, "%s", "ă");
    EXPECT_EQ(f.Feed({typed}).text, "ă");
}

TEST(SdlEvents, TheLeftMouseButtonIsTouchZeroAndFingersAreTouchesOnTheCanvas) {
    Fixture f;
    eng::InputFrame in =
        f.Feed({Mouse(SDL_MOUSEBUTTONDOWN, 100, 200), Mouse(SDL_MOUSEMOTION, 110, 260),
                Mouse(SDL_MOUSEBUTTONDOWN, 5, 5, SDL_BUTTON_RIGHT),
                Mouse(SDL_MOUSEBUTTONDOWN, 7, 7, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID),
                Finger(SDL_FINGERDOWN, 4, 0.5f, 0.25f)});
    ASSERT_EQ(in.pointers.size(), 3u)
        << "the right button and SDL's mouse copy of a touch are left out";
    EXPECT_EQ(in.pointers[0].kind, eng::PointerEvent::down);
    EXPECT_EQ(in.pointers[1].kind, eng::PointerEvent::move);
    EXPECT_EQ(in.pointers[1].y, 260.f);
    // The finger's SDL id is 4 and becomes 5: ids move up by one because 0 is taken by the mouse.
    EXPECT_EQ(in.pointers[2].id, 5) << "fingers are 1 and up";
    // 0.5 of 720 is 360, and 0.25 of 1280 is 320.
    EXPECT_EQ(in.pointers[2].x, 360.f);
    EXPECT_EQ(in.pointers[2].y, 320.f);
    EXPECT_TRUE(f.events.touches().Tracking(EventTranslator::kMouseTouch));
    EXPECT_TRUE(f.events.touches().Tracking(5));
    EXPECT_EQ(f.events.touches().Frame(1.0 / 60).size(), 2u);

    // The window losing focus cancels every touch (a release will never come).
    SDL_Event lost{};
    lost.type = SDL_WINDOWEVENT;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    f.Feed({lost});
    for (const eng::Touch& t : f.events.touches().Frame(1.0 / 60))
        EXPECT_EQ(t.phase, eng::TouchPhase::cancelled) << t.fingerId;

    eng::InputFrame wheel = f.Feed({[] {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        // The whole-step field `y` stays 0, so the expected -1.5 can only come from preciseY.
        e.wheel.preciseY = -1.5f;
        return e;
    }()});
    EXPECT_EQ(wheel.wheel, -1.5f);
}

TEST(SdlEvents, AControllersDPadMovesAIsActivateBIsBack) {
    // Key::none stands for "no key expected": the guide button must leave keysDown empty, not put
    // a `none` in it.
    const std::pair<Uint8, Key> buttons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, Key::up},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, Key::down},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, Key::left},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, Key::right},
        {SDL_CONTROLLER_BUTTON_A, Key::space},
        {SDL_CONTROLLER_BUTTON_B, Key::back},
        {SDL_CONTROLLER_BUTTON_GUIDE, Key::none},
    };
    for (const auto& [button, key] : buttons) {
        Fixture f;
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.button = button;
        const auto keys = f.Feed({e}).keysDown;
        EXPECT_EQ(keys, key == Key::none ? std::vector<Key>{} : std::vector<Key>{key})
            << static_cast<int>(button);
    }
}

// Presses, releases and lost render targets force a present even if the picture is unchanged.
// Plain movement does not, or a still screen would be redrawn for as long as the pointer moves.
TEST(SdlEvents, WhatForcesAPresent) {
    EXPECT_TRUE(eng::sdl::ForcesPresent(KeyDown(SDLK_a)));
    EXPECT_TRUE(eng::sdl::ForcesPresent(Mouse(SDL_MOUSEBUTTONUP, 1, 1)));
    EXPECT_TRUE(eng::sdl::ForcesPresent(Typed(SDL_RENDER_TARGETS_RESET)));
    EXPECT_FALSE(eng::sdl::ForcesPresent(Mouse(SDL_MOUSEMOTION, 1, 1)));
    EXPECT_FALSE(eng::sdl::ForcesPresent(Finger(SDL_FINGERMOTION, 1, 0, 0)));
}

TEST(FramePacing, HoldsToTheTargetAndAStillFrameWaitsForAnEvent) {
    using eng::sdl::FrameWait;
    // `fps` 0 sets no target of its own, `spent` is the time already used by the frame in seconds,
    // and `ms` is the wait still left.
    struct Case {
        int fps;
        bool presented;
        double spent;
        FrameWait::Kind kind;
        int ms;
    };
    // The wait is the frame's length less the time spent, rounded down. At 30 a second, 33.3 - 10
    // gives 23 ms; with no target and nothing drawn, 16.7 - 2 gives 14 ms. At 60 a second, 20 ms
    // spent is more than 16.7, so there is no wait.
    const Case cases[] = {
        {0, true, 0.002, FrameWait::none, 0},          // vsync paces it
        {0, false, 0.002, FrameWait::untilEvent, 14},  // nothing drawn: 60 a second
        {30, true, 0.010, FrameWait::sleep, 23},      {30, false, 0.010, FrameWait::untilEvent, 23},
        {60, true, 0.020, FrameWait::none, 0},  // late already
    };
    for (const Case& c : cases) {
        const FrameWait w = eng::sdl::PaceFrame(c.fps, c.presented, c.spent);
        EXPECT_EQ(w.kind, c.kind) << c.fps << " " << c.presented << " " << c.spent;
        EXPECT_EQ(w.ms, c.ms) << c.fps << " " << c.presented << " " << c.spent;
    }
}

}  // namespace
