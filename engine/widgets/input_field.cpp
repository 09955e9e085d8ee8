#include "engine/widgets/input_field.h"

#include "engine/engine.h"
#include "engine/widgets/button.h"
#include "engine/widgets/label.h"
#include "engine/widgets/registry.h"
#include "engine/world.h"

#include <nlohmann/json.hpp>
#include <utf8.h>

#include <algorithm>

namespace quizdor::eng {
namespace {

// Drops malformed bytes and control characters (line breaks stay where allowed).
std::u32string Decode(std::string_view utf8, bool multiline) {
    std::string valid;
    utf8::replace_invalid(utf8.begin(), utf8.end(), std::back_inserter(valid), U'\uFFFD');
    std::u32string out = utf8::utf8to32(valid);
    std::erase_if(out, [&](char32_t c) {
        if (c == U'\n') return !multiline;
        return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
    });
    return out;
}

std::string Encode(const std::u32string& s) {
    return utf8::utf32to8(s);
}

}  // namespace

Label* InputField::BoundLabel() const {
    if (!object()) return nullptr;
    if (label.empty()) return object()->Get<Label>();
    if (Object* o = object()->world().Find(label)) return o->Get<Label>();
    return nullptr;
}

std::string InputField::Text() const {
    Label* l = BoundLabel();
    if (!l) return Encode(text_);
    if (!l->placeholder.empty() && l->text == l->placeholder) return {};
    return l->text;
}

void InputField::Awake() {
    text_ = Decode(Text(), true);
    caret_ = text_.size();
    if (Label* l = BoundLabel()) stored_ = l->text;
}

void InputField::Store(std::u32string text) {
    if (maxLength > 0 && text.size() > static_cast<size_t>(maxLength)) {
        text.resize(maxLength);
        ++cuts_;
    }
    text_ = std::move(text);
    caret_ = std::min(caret_, text_.size());
    if (Label* l = BoundLabel()) {
        l->text = text_.empty() ? l->placeholder : Encode(text_);
        stored_ = l->text;
    }
}

void InputField::Resync() {
    // Game code may have set the label (a form reset) since the field last wrote it.
    Label* l = BoundLabel();
    if (!l || l->text == stored_) return;
    text_ = Decode(Text(), true);
    caret_ = text_.size();
    stored_ = l->text;
}

void InputField::SetText(std::string_view utf8) {
    caret_ = SIZE_MAX;
    Store(Decode(utf8, multiline));
    caret_ = text_.size();
}

void InputField::Insert(std::string_view utf8) {
    Resync();
    std::u32string add = Decode(utf8, multiline);
    if (maxLength > 0) {
        size_t room = text_.size() >= static_cast<size_t>(maxLength) ? 0 : maxLength - text_.size();
        if (add.size() > room) {
            add.resize(room);
            ++cuts_;
        }
    }
    if (add.empty()) return;
    std::u32string t = text_;
    t.insert(caret_, add);
    size_t at = caret_ + add.size();
    Store(std::move(t));
    caret_ = at;
}

void InputField::Backspace() {
    Resync();
    if (caret_ == 0) return;
    std::u32string t = text_;
    t.erase(caret_ - 1, 1);
    size_t at = caret_ - 1;
    Store(std::move(t));
    caret_ = at;
}

void InputField::Delete() {
    Resync();
    if (caret_ >= text_.size()) return;
    std::u32string t = text_;
    t.erase(caret_, 1);
    size_t at = caret_;
    Store(std::move(t));
    caret_ = at;
}

void InputField::Left() {
    Resync();
    if (caret_ > 0) --caret_;
}
void InputField::Right() {
    Resync();
    if (caret_ < text_.size()) ++caret_;
}
void InputField::End() {
    Resync();
    caret_ = text_.size();
}

std::string InputField::Shown(bool focused, bool caretOn) const {
    Label* l = BoundLabel();
    std::string base = l ? l->text : Encode(text_);
    if (!focused) return base;
    // While focused an empty field shows the caret alone, not the placeholder.
    std::u32string t = Decode(Text(), true);
    size_t at = std::min(caret_, t.size());
    t.insert(at, 1, caretOn ? U'|' : U' ');
    return Encode(t);
}

void InputField::UpdateCounter(bool focused) const {
    if (counter.empty() || !object()) return;
    Object* o = object()->world().Find(counter);
    Label* l = o ? o->Get<Label>() : nullptr;
    if (!l) return;
    size_t n = Decode(Text(), true).size();
    const bool nearLimit = maxLength > 0 && n * 10 >= static_cast<size_t>(maxLength) * 9;
    l->text = maxLength > 0 && (focused || nearLimit)
                  ? std::to_string(n) + "/" + std::to_string(maxLength)
                  : std::string();
}

}  // namespace quizdor::eng

namespace quizdor::eng {

void RegisterInputFieldWidget(WidgetRegistry& r) {
    r.Add<InputField>({
        .key = "input",
        .fields = {"label", "counter", "maxLength", "multiline"},
        .read =
            [](InputField& in, const SceneFields& f) {
                if (in.object()->Get<Button>())
                    f.Fail("an input field makes its own button; remove the 'button'");
                in.label = f.Str("label");
                in.counter = f.Str("counter");
                float max = f.Num("maxLength", 0);
                if (max < 0 || max != static_cast<float>(static_cast<int>(max)))
                    f.Fail("'maxLength' must be a whole number");
                in.maxLength = static_cast<int>(max);
                in.multiline = f.Bool("multiline", false);
                // A tap on the field gives it the keyboard.
                Ref<InputField> field(&in);
                in.object()->Add<Button>()->onClick = [field] {
                    if (field) field->engine().Focus(field.get());
                };
            },
        .dump =
            [](const InputField& in, DumpFields& j) {
                j.Set("focused", in.object() && in.engine().focused() == &in);
                j.Set("maxLength", in.maxLength);
            },
    });
}

}  // namespace quizdor::eng
