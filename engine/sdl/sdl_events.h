#pragma once
// SDL's events turned into the engine's input: keys, pointers, touches, the wheel, text
// and the game controllers' buttons. Kept apart from the window so that tests can feed
// it synthetic events.

#include "engine/input.h"

#include <SDL.h>

#include <functional>
#include <vector>

namespace quizdor::eng::sdl {

// The engine's key for an SDL key (Key::none for keys the game does not use).
Key MapKey(SDL_Keycode k);
// The D-pad moves the focus ring, A activates, B is back.
Key MapPadButton(Uint8 button);
// Events after which the frame is presented even if its draw list is unchanged: the
// picture in the window may be lost (exposed, resized, restored, a reset renderer), or
// the player acted and is owed an answer at once. Pointer motion is not among them: it
// only shows when it changes something (a pressed button let go by dragging off).
bool ForcesPresent(const SDL_Event& e);

// The game controllers plugged in. Open starts SDL's controller support (which scans
// the devices); SDL then announces the ones already present as added devices too.
class GamePads {
  public:
    GamePads() = default;
    ~GamePads();
    void Open();
    GamePads(const GamePads&) = delete;
    GamePads& operator=(const GamePads&) = delete;
    void Add(int deviceIndex);
    void Remove(SDL_JoystickID id);

  private:
    bool inited_ = false;
    std::vector<SDL_GameController*> open_;
};

class EventTranslator {
  public:
    // The mouse is touch 0: a pressed left button is one touch, so lists can be flicked
    // with a mouse too. Fingers are touches 1 and up.
    static constexpr int kMouseTouch = 0;

    struct Hooks {
        // A finger's position, normalised to the window, on the canvas.
        std::function<Vec2(float normalisedX, float normalisedY)> fingerToCanvas;
        // Whether a text field has the focus (Ctrl+V pastes only then), and the clipboard.
        std::function<bool()> wantsText;
        std::function<std::string()> clipboard;
        GamePads* pads = nullptr;  // null: controllers plugged in are not opened
    };
    explicit EventTranslator(Hooks hooks) : hooks_(std::move(hooks)) {}

    // What one event did beyond the input it added to `in`.
    struct Outcome {
        bool quit = false;           // the window was closed
        bool toggleOverlay = false;  // F1
    };
    Outcome Translate(const SDL_Event& e, InputFrame& in);

    TouchTracker& touches() { return touches_; }

  private:
    Hooks hooks_;
    TouchTracker touches_;
};

}  // namespace quizdor::eng::sdl
