#include "engine/sdl/sdl_events.h"

#include "engine/log.h"

#include <algorithm>

namespace quizdor::eng::sdl {

void GamePads::Open() {
    if (!inited_) inited_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

GamePads::~GamePads() {
    for (SDL_GameController* p : open_) SDL_GameControllerClose(p);
    if (inited_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void GamePads::Add(int deviceIndex) {
    if (!inited_ || !SDL_IsGameController(deviceIndex)) return;
    if (SDL_GameController* p = SDL_GameControllerOpen(deviceIndex)) {
        open_.push_back(p);
        log::Info("game controller: {}", SDL_GameControllerName(p));
    }
}

void GamePads::Remove(SDL_JoystickID id) {
    std::erase_if(open_, [id](SDL_GameController* p) {
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(p)) != id) return false;
        SDL_GameControllerClose(p);
        return true;
    });
}

Key MapPadButton(Uint8 button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return Key::up;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return Key::down;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return Key::left;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return Key::right;
        case SDL_CONTROLLER_BUTTON_A:
            return Key::space;
        case SDL_CONTROLLER_BUTTON_B:
            return Key::back;
        default:
            return Key::none;
    }
}

Key MapKey(SDL_Keycode k) {
    switch (k) {
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
            return Key::back;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return Key::enter;
        case SDLK_a:
            return Key::a;
        case SDLK_b:
            return Key::b;
        case SDLK_c:
            return Key::c;
        case SDLK_d:
            return Key::d;
        case SDLK_1:
        case SDLK_KP_1:
            return Key::n1;
        case SDLK_2:
        case SDLK_KP_2:
            return Key::n2;
        case SDLK_3:
        case SDLK_KP_3:
            return Key::n3;
        case SDLK_4:
        case SDLK_KP_4:
            return Key::n4;
        case SDLK_F1:
            return Key::f1;
        case SDLK_BACKSPACE:
            return Key::backspace;
        case SDLK_TAB:
            return Key::tab;
        case SDLK_DELETE:
            return Key::del;
        case SDLK_LEFT:
            return Key::left;
        case SDLK_RIGHT:
            return Key::right;
        case SDLK_UP:
            return Key::up;
        case SDLK_DOWN:
            return Key::down;
        case SDLK_SPACE:
            return Key::space;
        case SDLK_HOME:
            return Key::home;
        case SDLK_END:
            return Key::end;
        default:
            return Key::none;
    }
}

bool ForcesPresent(const SDL_Event& e) {
    switch (e.type) {
        case SDL_WINDOWEVENT:
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_TEXTINPUT:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
            return true;
        default:
            return false;
    }
}

EventTranslator::Outcome EventTranslator::Translate(const SDL_Event& e, InputFrame& in) {
    Outcome outcome;
    if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F1 && !e.key.repeat) {
        outcome.toggleOverlay = true;
        return outcome;
    }
    switch (e.type) {
        case SDL_QUIT:
            outcome.quit = true;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) touches_.CancelAll();
            break;
        case SDL_KEYDOWN: {
            Key k = MapKey(e.key.keysym.sym);
            if (k == Key::tab && (e.key.keysym.mod & KMOD_SHIFT)) k = Key::shiftTab;
            // Editing keys repeat while held; the rest fire once a press.
            const bool editing = k == Key::backspace || k == Key::del || k == Key::left ||
                                 k == Key::up || k == Key::down || k == Key::right;
            if (k != Key::none && (!e.key.repeat || editing)) in.keysDown.push_back(k);
            if (e.key.keysym.sym == SDLK_v && (e.key.keysym.mod & KMOD_CTRL) && hooks_.wantsText &&
                hooks_.wantsText() && hooks_.clipboard)
                in.text += hooks_.clipboard();
            break;
        }
        case SDL_TEXTINPUT:
            in.text += e.text.text;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
            const auto x = static_cast<float>(e.button.x), y = static_cast<float>(e.button.y);
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            in.pointers.push_back({down ? PointerEvent::down : PointerEvent::up, x, y, 0});
            if (down)
                touches_.Down(kMouseTouch, x, y);
            else
                touches_.Up(kMouseTouch, x, y);
            break;
        }
        case SDL_MOUSEMOTION: {
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;
            const auto x = static_cast<float>(e.motion.x), y = static_cast<float>(e.motion.y);
            in.pointers.push_back({PointerEvent::move, x, y, 0});
            touches_.Move(kMouseTouch, x, y);
            break;
        }
        case SDL_MOUSEWHEEL:
            in.wheel += e.wheel.preciseY;
            break;
        case SDL_CONTROLLERDEVICEADDED:
            if (hooks_.pads) hooks_.pads->Add(e.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (hooks_.pads) hooks_.pads->Remove(e.cdevice.which);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            if (Key k = MapPadButton(e.cbutton.button); k != Key::none) in.keysDown.push_back(k);
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION: {
            // Touch positions are normalised to the window; the hook maps them onto the
            // letterboxed canvas (mouse events SDL maps by itself).
            const Vec2 p = hooks_.fingerToCanvas ? hooks_.fingerToCanvas(e.tfinger.x, e.tfinger.y)
                                                 : Vec2{e.tfinger.x, e.tfinger.y};
            const auto kind = e.type == SDL_FINGERDOWN ? PointerEvent::down
                              : e.type == SDL_FINGERUP ? PointerEvent::up
                                                       : PointerEvent::move;
            const int id = 1 + static_cast<int>(e.tfinger.fingerId % 1000);
            in.pointers.push_back({kind, p.x, p.y, id});
            if (kind == PointerEvent::down)
                touches_.Down(id, p.x, p.y);
            else if (kind == PointerEvent::up)
                touches_.Up(id, p.x, p.y);
            else
                touches_.Move(id, p.x, p.y);
            break;
        }
        default:
            break;
    }
    return outcome;
}

}  // namespace quizdor::eng::sdl
