#pragma once
// A drop-down list: a current value and its options. A tap opens the list over the
// screen (a dimmed backdrop that closes it on an outside tap, and one row an option);
// a pick sets the value, closes the list and runs the bound change operation, handed
// the drop-down as its sender.

#include "engine/color.h"
#include "engine/object.h"

#include <functional>
#include <string>
#include <vector>

namespace quizdor::eng {

class DropDown : public Component {
  public:
    std::vector<std::string> options;
    std::string value;
    std::string onChange;    // operation run after a pick (bound at scene load)
    std::string target;      // object carrying its controller; empty: the nearest one
    std::string valueLabel;  // optional child whose label shows the value
    float rowHeight = 64;
    Color listColor{0.12f, 0.19f, 0.40f, 1}, rowColor{0.17f, 0.27f, 0.53f, 1},
        textColor{1, 1, 1, 1}, pickedColor{0.96f, 0.72f, 0.24f, 1};

    bool isOpen() const;
    void Open();
    void Close();
    // Picks an option as a player would: sets the value, closes, notifies. False when
    // the value is not one of the options.
    bool Select(const std::string& option);
    // Sets the value without notifying.
    void SetValue(const std::string& v);

    void Awake() override;
    void OnDestroy() override { Close(); }

    // Runs the change operation (if one is bound) as a pick would, without changing
    // the value.
    void Notify();

    // Set when the scene loads: runs the change operation for the drop-down handed in.
    std::function<void(DropDown& sender)> notify;

  private:
    void ShowValue();
    ObjectId list_;
};

}  // namespace quizdor::eng
