#include "engine/sdl/gui_bridge.h"

#include "engine/gui/context_scope.h"
#include "engine/gui/gui.h"

#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

namespace quizdor::eng::gui::sdl {

DeveloperOverlay::DeveloperOverlay(SDL_Window* window, SDL_Renderer* renderer,
                                   const std::filesystem::path& font) {
    ImGuiContext* prev = ImGui::GetCurrentContext();
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGui::GetIO().IniFilename = nullptr;
    LoadFont(font, 16);
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    ImGui_ImplSDLRenderer_Init(renderer);
    ImGui::SetCurrentContext(prev);
}

DeveloperOverlay::~DeveloperOverlay() {
    {
        ContextScope scope(ctx_);
        ImGui_ImplSDLRenderer_Shutdown();
        ImGui_ImplSDL2_Shutdown();
    }
    ImGui::DestroyContext(ctx_);
}

bool DeveloperOverlay::Event(const SDL_Event* event) {
    ContextScope scope(ctx_);
    ImGui_ImplSDL2_ProcessEvent(event);
    return ImGui::GetIO().WantCaptureMouse;
}

void DeveloperOverlay::Draw(Engine& engine, float frameMs) {
    ContextScope scope(ctx_);
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    DebugOverlay(engine, frameMs, state_);
    ImGui::Render();
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
}

GameRenderer::GameRenderer(Host& host, SDL_Renderer* renderer) : host_(host) {
    ContextScope scope(host_.context());
    ImGui_ImplSDLRenderer_Init(renderer);
    ImGui_ImplSDLRenderer_NewFrame();  // makes the font texture for this renderer
}

GameRenderer::~GameRenderer() {
    ContextScope scope(host_.context());
    ImGui_ImplSDLRenderer_Shutdown();
}

void GameRenderer::Render() {
    ImDrawData* data = host_.drawData();
    if (!data) return;
    ContextScope scope(host_.context());
    // The pass may have been drawn before this renderer made the font texture (the
    // headless screenshot makes one per picture): the game GUI draws with the font
    // atlas only, so every command takes this renderer's texture.
    ImTextureID font = ImGui::GetIO().Fonts->TexID;
    for (int n = 0; n < data->CmdListsCount; ++n)
        for (ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer) cmd.TextureId = font;
    ImGui_ImplSDLRenderer_RenderDrawData(data);
}

}  // namespace quizdor::eng::gui::sdl
