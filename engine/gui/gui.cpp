#include "engine/gui/gui.h"

#include "engine/engine.h"
#include "engine/gui/context_scope.h"
#include "engine/gui_host.h"
#include "engine/log.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <stdexcept>

namespace quizdor::eng::gui {

void LoadFont(const std::filesystem::path& ttf, float size) {
    // ImGui's default font stops at U+00FF; Romanian needs Latin Extended-A and the
    // comma-below letters.
    static const ImWchar ranges[] = {0x20, 0xFF, 0x100, 0x17F, 0x218, 0x21B, 0x2013, 0x2014, 0};
    ImGuiIO& io = ImGui::GetIO();
    // ImGui asserts on a missing file rather than failing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(ttf, ec) ||
        !io.Fonts->AddFontFromFileTTF(ttf.c_str(), size, nullptr, ranges))
        log::Warn("gui: cannot load the font {}", ttf.string());
}

bool BeginWindow(const char* title, float x, float y, float w, float h) {
    ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_FirstUseEver);
    return ImGui::Begin(title);
}

void EndWindow() {
    ImGui::End();
}
void Text(const std::string& text) {
    ImGui::TextUnformatted(text.c_str());
}
bool Button(const char* label) {
    return ImGui::Button(label);
}
void Separator() {
    ImGui::Separator();
}
void BeginScroll(const char* id, float height) {
    ImGui::BeginChild(id, ImVec2(0, height), true);
}
void EndScroll() {
    ImGui::EndChild();
}

namespace {

std::vector<std::string> SceneNames(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(dir, ec))
        if (f.path().extension() == ".json") names.push_back(f.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

void DebugOverlay(Engine& engine, float frameMs, DebugOverlayState& state) {
    const auto all = log::Newest(200);
    if (BeginWindow("Quizdor", 8, 8, 340, 360)) {
        int objects = 0, kept = 0;
        engine.world().ForEach([&](Object& o) {
            ++objects;
            kept += o.persistent();
        });
        Text(fmt::format("frame {:.2f} ms  |  scene {}", frameMs, engine.scenes().current()));
        Text(fmt::format("objects {} ({} kept)  |  t = {:.2f} s", objects, kept,
                         engine.clock().now()));
        Separator();
        // Every screen is one click away, including those no menu leads to.
        std::vector<std::string>& scenes = state.scenes;
        if (scenes.empty()) scenes = SceneNames(engine.resources().root() / "scenes");
        // As many to a row as fit the window, so a long name is never cut off.
        const ImGuiStyle& style = ImGui::GetStyle();
        const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        for (size_t i = 0; i < scenes.size(); ++i) {
            const float width = ImGui::CalcTextSize(scenes[i].c_str()).x + 2 * style.FramePadding.x;
            if (i > 0 && ImGui::GetItemRectMax().x + style.ItemSpacing.x + width <= right)
                ImGui::SameLine();
            if (Button(scenes[i].c_str())) engine.scenes().Load(scenes[i]);
        }
        Separator();
        BeginScroll("log", 0);
        for (const std::string& line : all) Text(line);
        if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) ImGui::SetScrollHereY(1.0f);
        EndScroll();
    }
    EndWindow();
}

// ---- The game's GUI ----

namespace {

ImVec4 V(const Color& c) {
    return ImVec4(c.r, c.g, c.b, c.a);
}

struct ScrollFrame {
    Vec2 position;
};

// The state of the pass in progress on a host: kept in the host's own GUI context (its
// user data) between its NewFrame and Render, so each host's controls find their own pass.
struct PassState {
    Host* host = nullptr;
    Skin defaultSkin;
    Skin skin;
    float fontSize = 28;
    std::vector<ScrollFrame> scrolls;
};

PassState& Pass(const char* what) {
    PassState* s =
        ImGui::GetCurrentContext() ? static_cast<PassState*>(ImGui::GetIO().UserData) : nullptr;
    if (!s) throw std::logic_error(std::string("gui::") + what + " outside a GUI pass");
    return *s;
}

// Sets a pass as its context's own for a scope.
class PassScope {
  public:
    explicit PassScope(PassState& s) : io_(ImGui::GetIO()) { io_.UserData = &s; }
    ~PassScope() { io_.UserData = nullptr; }
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;

  private:
    ImGuiIO& io_;
};

// Puts the cursor at a rect given in the current coordinates (the window's, or the
// innermost scroll view's content); returns the rect on the canvas.
Rect Place(PassState& s, const Rect& r) {
    float x = r.x, y = r.y;
    if (!s.scrolls.empty()) {
        x -= s.scrolls.back().position.x;
        y -= s.scrolls.back().position.y;
    }
    ImGui::SetCursorPos(ImVec2(x, y));
    ImVec2 screen = ImGui::GetCursorScreenPos();
    return {screen.x, screen.y, r.w, r.h};
}

class EngineGui : public GuiHost {
  public:
    EngineGui(const std::filesystem::path& font, float size) : host_(font, size), size_(size) {}
    Host& host() { return host_; }

    void Pass(const InputFrame& in, double dt, const std::vector<GuiComponent*>& comps) override {
        for (const PointerEvent& e : in.pointers)
            if (e.id == 0) pending_.push_back(e);
        host_.buttonsRecord().clear();
        if (comps.empty()) {
            host_.SetDrew(false);
            pending_.clear();
            mouseDown_ = false;
            return;
        }
        ContextScope scope(host_.context());
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(kCanvasWidth, kCanvasHeight);
        // ImGui refuses a frame of no time (a stopped game clock).
        io.DeltaTime = static_cast<float>(std::max(dt, 1e-4));
        FeedMouse(io);
        PassState state;
        state.host = &host_;
        state.fontSize = size_;
        state.skin = state.defaultSkin;
        PassScope pass(state);
        ImGui::NewFrame();
        for (GuiComponent* c : comps) {
            state.skin = state.defaultSkin;
            state.scrolls.clear();
            try {
                c->OnGUI();
            } catch (const std::exception& e) {
                log::Error("{}: GUI: {}", c->object()->name(), e.what());
                // Whatever it left open is closed, so the next component starts clean.
                ImGui::ErrorCheckEndFrameRecover(nullptr);
            }
        }
        ImGui::Render();
        host_.SetDrew(true);
    }
    bool HasDrawing() const override { return host_.drew(); }

  private:
    // ImGui reads the mouse as a state per frame: a press and its release in one frame
    // would be lost, so each frame takes events up to the second change of the button
    // and leaves the rest for the next frame.
    void FeedMouse(ImGuiIO& io) {
        size_t i = 0;
        bool changed = false;
        for (; i < pending_.size(); ++i) {
            const PointerEvent& e = pending_[i];
            bool down = e.kind == PointerEvent::down ? true
                        : e.kind == PointerEvent::up ? false
                                                     : mouseDown_;
            if (down != mouseDown_ && changed) break;
            io.MousePos = ImVec2(e.x, e.y);
            if (down != mouseDown_) {
                mouseDown_ = down;
                changed = true;
            }
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(i));
        io.MouseDown[0] = mouseDown_;
    }

    Host host_;
    float size_;
    std::vector<PointerEvent> pending_;
    bool mouseDown_ = false;
};

}  // namespace

Host::Host(std::filesystem::path fontFile, float fontSize)
    : font_(std::move(fontFile)), fontSize_(fontSize) {}

// Made on first use: a game that never shows a GUI component pays nothing for it.
ImGuiContext* Host::context() {
    if (ctx_) return ctx_;
    ImGuiContext* prev = ImGui::GetCurrentContext();
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(kCanvasWidth, kCanvasHeight);
    ImGui::StyleColorsDark();
    if (!font_.empty()) LoadFont(font_, fontSize_);
    if (io.Fonts->Fonts.empty()) io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);  // builds the atlas: NewFrame needs it
    ImGui::SetCurrentContext(prev);
    return ctx_;
}

Host::~Host() {
    if (ctx_) ImGui::DestroyContext(ctx_);
}

ImDrawData* Host::drawData() {
    if (!drew_) return nullptr;
    ContextScope scope(context());
    return ImGui::GetDrawData();
}

Host& Attach(Engine& engine, const std::filesystem::path& fontFile, float fontSize) {
    if (Host* h = HostOf(engine)) return *h;
    auto gui = std::make_unique<EngineGui>(fontFile, fontSize);
    Host& h = gui->host();
    engine.SetGui(std::move(gui));
    return h;
}

Host* HostOf(Engine& engine) {
    auto* g = dynamic_cast<EngineGui*>(engine.gui());
    return g ? &g->host() : nullptr;
}

float ScreenWidth() {
    return kCanvasWidth;
}
float ScreenHeight() {
    return kCanvasHeight;
}

void UseSkin(const Skin& skin) {
    Pass("UseSkin").skin = skin;
}
const Skin& CurrentSkin() {
    return Pass("CurrentSkin").skin;
}

Rect Window(int id, const Rect& rect, const std::string& title,
            const std::function<void(int)>& contents) {
    PassState& s = Pass("Window");
    const Skin skin = s.skin;
    ImGui::SetNextWindowPos(ImVec2(rect.x, rect.y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(rect.w, rect.h), ImGuiCond_Always);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, V(skin.window.background));
    ImGui::PushStyleColor(ImGuiCol_TitleBg, V(skin.title.background));
    ImGui::PushStyleColor(ImGuiCol_TitleBgActive, V(skin.title.background));
    ImGui::PushStyleColor(ImGuiCol_Border, V(skin.title.background));
    ImGui::PushStyleColor(ImGuiCol_Text, V(skin.title.text));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, skin.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowTitleAlign, ImVec2(0.5f, 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 10));
    // The id, not the title, names the window: two windows may share a title.
    const std::string name = title + "###gui-window-" + std::to_string(id);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::Begin(name.c_str(), nullptr, flags);
    ImGui::SetWindowFontScale(skin.fontSize / s.fontSize);
    ImGui::PopStyleColor();
    ImGui::PushStyleColor(ImGuiCol_Text, V(skin.window.text));
    // Contents that throw leave the window open: the pass closes what is left.
    if (contents) contents(id);
    ImGui::End();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(5);
    return rect;
}

Vec2 BeginScrollView(const Rect& visible, Vec2 position, const Rect& content,
                     bool alwaysShowHorizontal, bool alwaysShowVertical) {
    PassState& s = Pass("BeginScrollView");
    Rect onCanvas = Place(s, visible);
    // The wheel scrolls the view under the mouse, as a drag would.
    ImGuiIO& io = ImGui::GetIO();
    if (io.MouseWheel != 0 &&
        ImGui::IsMouseHoveringRect(ImVec2(onCanvas.x, onCanvas.y),
                                   ImVec2(onCanvas.x + onCanvas.w, onCanvas.y + onCanvas.h)))
        position.y -= io.MouseWheel * 60;
    const float maxX = std::max(0.f, content.w - visible.w);
    const float maxY = std::max(0.f, content.h - visible.h);
    position.x = std::clamp(position.x, 0.f, maxX);
    position.y = std::clamp(position.y, 0.f, maxY);
    // Thin bars just outside the view where the content does not fit (or where forced),
    // so they take no room from the content.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 bar = ImGui::GetColorU32(ImVec4(1, 1, 1, 0.45f));
    if (maxY > 0 || alwaysShowVertical) {
        float h = content.h > 0 ? visible.h * std::min(1.f, visible.h / content.h) : visible.h;
        h = std::max(h, 24.f);
        float y = maxY > 0 ? (visible.h - h) * position.y / maxY : 0;
        dl->AddRectFilled(ImVec2(onCanvas.x + visible.w + 6, onCanvas.y + y),
                          ImVec2(onCanvas.x + visible.w + 14, onCanvas.y + y + h), bar, 4);
    }
    if (maxX > 0 || alwaysShowHorizontal) {
        float w = content.w > 0 ? visible.w * std::min(1.f, visible.w / content.w) : visible.w;
        w = std::max(w, 24.f);
        float x = maxX > 0 ? (visible.w - w) * position.x / maxX : 0;
        dl->AddRectFilled(ImVec2(onCanvas.x + x, onCanvas.y + visible.h + 6),
                          ImVec2(onCanvas.x + x + w, onCanvas.y + visible.h + 14), bar, 4);
    }
    const std::string id = "##scroll-view-" + std::to_string(s.scrolls.size());
    ImGui::BeginChild(ImGui::GetID(id.c_str()), ImVec2(visible.w, visible.h), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_NoBackground);
    s.scrolls.push_back({{position.x - content.x, position.y - content.y}});
    return position;
}

void EndScrollView() {
    PassState& s = Pass("EndScrollView");
    if (s.scrolls.empty()) throw std::logic_error("gui::EndScrollView without a scroll view");
    s.scrolls.pop_back();
    ImGui::EndChild();
}

bool Button(const Rect& rect, const std::string& label) {
    return Button(rect, label, Pass("Button").skin.button);
}

bool Button(const Rect& rect, const std::string& label, const Style& style) {
    PassState& s = Pass("Button");
    Rect onCanvas = Place(s, rect);
    s.host->buttonsRecord().push_back({label, onCanvas, style});
    ImGui::PushStyleColor(ImGuiCol_Button, V(style.background));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, V(style.hover));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, V(style.active));
    ImGui::PushStyleColor(ImGuiCol_Text, V(style.text));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, s.skin.rounding);
    bool pressed = ImGui::Button(label.c_str(), ImVec2(rect.w, rect.h));
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(4);
    return pressed;
}

}  // namespace quizdor::eng::gui
