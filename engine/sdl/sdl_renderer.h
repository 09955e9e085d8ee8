#pragma once
// Draws the engine's draw list with an SDL_Renderer: sprites from PNG files (tinted,
// nine-sliced, filled), text with SDL_ttf (wrapped, aligned, shrunk to fit).

#include "engine/draw_list.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;
typedef struct _TTF_Font TTF_Font;

namespace quizdor::eng::sdl {

class Renderer {
  public:
    Renderer(SDL_Renderer* r, std::filesystem::path dataRoot);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // `gui` draws the GUI layer where the list's kGui command stands.
    void Draw(const std::vector<DrawCommand>& list, const std::function<void()>& gui = {});

    // What a draw list needs, made ready ahead (PrepareDrawing, on another thread while
    // the window and its renderer open): each image and text becomes a texture now and
    // the fonts join the renderer's, so the first draw neither decodes nor renders text.
    // Takes the surfaces and fonts.
    struct Prepared {
        struct Image {
            std::string atlas, sprite;
            SDL_Surface* surface = nullptr;  // null: the file could not be read
        };
        struct Text {
            std::tuple<std::string, int, bool, int, int> key;  // as the text cache's
            SDL_Surface* surface = nullptr;
        };
        std::vector<Image> images;
        std::vector<Text> texts;
        std::map<std::pair<int, bool>, TTF_Font*> fonts;
        Prepared() = default;
        Prepared(Prepared&&) noexcept;
        Prepared& operator=(Prepared&&) noexcept;
        ~Prepared();  // frees what was not adopted
    };
    void Adopt(Prepared& prepared);

  private:
    SDL_Texture* SpriteTexture(const std::string& atlas, const std::string& name);
    TTF_Font* Font(int size, bool bold);
    SDL_Texture* TextureOf(SDL_Surface* surface);
    void DrawSprite(const DrawCommand& c);
    void DrawText(const DrawCommand& c);

    struct TextEntry {
        SDL_Texture* tex = nullptr;
        int w = 0, h = 0;
        uint64_t lastUsed = 0;
    };

    SDL_Renderer* r_;
    std::filesystem::path root_;
    std::map<std::string, SDL_Texture*> sprites_;
    std::map<std::pair<int, bool>, TTF_Font*> fonts_;
    std::map<std::tuple<std::string, int, bool, int, int>, TextEntry> texts_;
    uint64_t frame_ = 0;
};

// How big a text command comes out, fitted to its box as the renderer fits it: the
// size it is drawn at and the extent of its lines (for layout checks).
class TextMeasure {
  public:
    explicit TextMeasure(std::filesystem::path dataRoot);
    ~TextMeasure();
    TextMeasure(const TextMeasure&) = delete;
    TextMeasure& operator=(const TextMeasure&) = delete;
    struct Extent {
        int size = 0, w = 0, h = 0;
        bool brokenWord = false;  // even at its smallest size a word had to break
    };
    Extent Measure(const DrawCommand& c);

  private:
    std::filesystem::path root_;
    std::map<std::pair<int, bool>, TTF_Font*> fonts_;
};

// Decodes the sprite images of a draw list and renders its texts, as the renderer would
// draw them (any thread, while no other thread uses SDL_ttf; no renderer needed).
Renderer::Prepared PrepareDrawing(const std::vector<DrawCommand>& list,
                                  const std::filesystem::path& dataRoot);

// A PNG file as a 32-bit ARGB surface (the format every texture of the renderer has);
// null when it cannot be read (IMG_GetError says why).
SDL_Surface* LoadImage(const std::filesystem::path& file);

// Saves what the renderer holds now (before present) as a PNG.
bool SaveScreenshot(SDL_Renderer* r, const std::filesystem::path& file);

// Renders a draw list to a 720 x 1280 PNG with no window (SDL's software renderer).
// `gui` draws the GUI layer on the software renderer.
bool RenderToPng(const std::vector<DrawCommand>& list, const std::filesystem::path& dataRoot,
                 const std::filesystem::path& file,
                 const std::function<void(SDL_Renderer*)>& gui = {});

}  // namespace quizdor::eng::sdl
