#pragma once
// A button: calls an operation of a controller when clicked, handing it the button
// (an operation shared by many buttons tells them apart so). The scene loader binds
// the operation to its controller once, when the scene loads; a button made in code
// is bound with Bind.
//
// Two ways to turn it off: `isEnabled = false` disables it (drawn as disabled, ignores
// presses); `enabled = false` switches the component off (ignores presses, looks the
// same).

#include "engine/input.h"
#include "engine/object.h"

#include <functional>
#include <string>
#include <vector>

namespace quizdor::eng {

class Controller;

class Button : public Component {
  public:
    bool isEnabled = true;
    std::string call;       // operation name
    std::string target;     // object carrying the controller; empty: the nearest one
    bool pressed = false;   // held down right now (drawn pressed)
    std::vector<Key> keys;  // keyboard shortcuts that click it
    // Set up with the screen: after a handled click, play the object's scale tween in
    // reverse (a used lifeline shrinks until it is given back).
    bool shrinkOnClick = false;
    // Whether the keyboard focus stops on it (not on a backdrop that closes a list).
    bool focusable = true;

    // The controller whose operation `call` a click runs.
    void Bind(Controller& handler);
    Controller* handler() const;

    // Why a click would be ignored, or empty when it would be handled.
    std::string IgnoredReason() const;
    // Handles a click as a player's would: does nothing when the button is off.
    void Click();

    // An engine-made button (a drop-down's row, a field's focus) runs this instead of
    // a controller's operation.
    std::function<void()> onClick;

  protected:
    // Runs for an accepted click before the operation (a toggle flips first).
    virtual void BeforeInvoke() {}

  private:
    Ref<Controller> handler_;
};

class SceneFields;
struct Color;
// Shared with the widgets built on a button (the toggle).
void ReadButtonKeys(Button& b, const SceneFields& f);
Color ButtonTint(const Button& b);

}  // namespace quizdor::eng
