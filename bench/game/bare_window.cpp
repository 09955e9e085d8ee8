// The floor of a windowed start: a bare SDL program that opens the game's window (same
// title, size and flags) and renderer (same flags, hint and logical size), clears, presents
// once and prints the same line as `quizdor --exit-after-frames 1` right after the present:
// "first frame presented <steady clock, ns>".

#include <SDL.h>

#include <chrono>
#include <cstdio>

int main(int, char**) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    SDL_Window* window =
        SDL_CreateWindow("Quizdor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 450, 800,
                         SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) {
        std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Renderer* renderer =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) {
        std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_RenderSetLogicalSize(renderer, 720, 1280);
    SDL_SetRenderDrawColor(renderer, 12, 18, 36, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    const auto at = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("first frame presented %lld\n",
                static_cast<long long>(std::chrono::nanoseconds(at).count()));
    std::fflush(stdout);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
