// The SDL renderer's images and texts made ready ahead of the first frame: images load
// as ARGB with the colours (and transparency) of the file, and a frame drawn from what
// was prepared is the same picture as one drawn from the files.

#include "engine/sdl/sdl_renderer.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace eng = quizdor::eng;
namespace fs = std::filesystem;

const fs::path kData = QUIZDOR_SOURCE_DATA;

// Every pixel's colour as SDL reads it (a colour key reads as transparent).
std::vector<SDL_Color> Colours(SDL_Surface* s) {
    std::vector<SDL_Color> out;
    Uint32 key = 0;
    const bool keyed = SDL_GetColorKey(s, &key) == 0;
    SDL_LockSurface(s);
    const int bpp = s->format->BytesPerPixel;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            const Uint8* p = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * bpp;
            Uint32 v = 0;
            if (bpp == 1)
                v = *p;
            else if (bpp == 3)
                v = SDL_BYTEORDER == SDL_LIL_ENDIAN ? p[0] | p[1] << 8 | p[2] << 16
                                                    : p[2] | p[1] << 8 | p[0] << 16;
            else
                SDL_memcpy(&v, p, static_cast<size_t>(bpp));
            SDL_Color c;
            SDL_GetRGBA(v, s->format, &c.r, &c.g, &c.b, &c.a);
            if (keyed && v == key) c.a = 0;
            out.push_back(c);
        }
    SDL_UnlockSurface(s);
    return out;
}

// A 4 x 2 paletted image whose first colour is transparent (tRNS), saved as PNG.
fs::path PalettedPng(const fs::path& dir) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 4, 2, 8, SDL_PIXELFORMAT_INDEX8);
    const SDL_Color colours[] = {{0, 0, 0, 255}, {250, 10, 20, 255}, {5, 200, 90, 255}};
    SDL_SetPaletteColors(s->format->palette, colours, 0, 3);
    auto* px = static_cast<Uint8*>(s->pixels);
    for (int i = 0; i < 8; ++i) px[(i / 4) * s->pitch + i % 4] = static_cast<Uint8>(i % 3);
    SDL_SetColorKey(s, SDL_TRUE, 0);
    const fs::path file = dir / "paletted.png";
    EXPECT_EQ(IMG_SavePNG(s, file.c_str()), 0) << IMG_GetError();
    SDL_FreeSurface(s);
    return file;
}

TEST(SdlImageLoad, EveryKindOfPngComesOutArgbWithTheFilesColours) {
    const fs::path dir = fs::temp_directory_path() / ("quizdor-image-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path ui = kData / "sprites" / "ui";
    // 8-bit RGBA, 16-bit RGBA, 8-bit RGB (the background), 1-bit grey, paletted with a
    // transparent colour.
    for (const fs::path& file : {ui / "outline.png", ui / "app_icon.png", ui / "bg.png",
                                 ui / "white.png", PalettedPng(dir)}) {
        SCOPED_TRACE(file.string());
        SDL_Surface* asIs = IMG_Load(file.c_str());
        ASSERT_NE(asIs, nullptr) << IMG_GetError();
        SDL_Surface* loaded = eng::sdl::LoadImage(file);
        ASSERT_NE(loaded, nullptr) << IMG_GetError();
        EXPECT_EQ(loaded->format->format, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_EQ(loaded->w, asIs->w);
        ASSERT_EQ(loaded->h, asIs->h);
        const std::vector<SDL_Color> want = Colours(asIs), got = Colours(loaded);
        size_t differ = 0;
        for (size_t i = 0; i < want.size(); ++i)
            if (want[i].r != got[i].r || want[i].g != got[i].g || want[i].b != got[i].b ||
                want[i].a != got[i].a)
                ++differ;
        EXPECT_EQ(differ, 0u) << "of " << want.size() << " pixels";
        SDL_FreeSurface(loaded);
        SDL_FreeSurface(asIs);
    }
    EXPECT_EQ(eng::sdl::LoadImage(dir / "missing.png"), nullptr);
    fs::remove_all(dir);
}

eng::DrawCommand Sprite(std::string sprite, eng::Rect r, eng::Color c = {1, 1, 1, 1}) {
    eng::DrawCommand d{};
    d.kind = eng::DrawCommand::kSprite;
    d.atlas = "ui";
    d.sprite = std::move(sprite);
    d.rect = r;
    d.color = c;
    return d;
}

eng::DrawCommand Text(std::string text, eng::Rect r, float size, bool wrap = true) {
    eng::DrawCommand d{};
    d.kind = eng::DrawCommand::kText;
    d.text = std::move(text);
    d.rect = r;
    d.size = size;
    d.minSize = 16;
    d.wrap = wrap;
    d.color = {1, 1, 1, 1};
    return d;
}

// The pixels of `list` drawn on a software renderer, with what PrepareDrawing made of
// `ahead` adopted first (when given).
std::vector<Uint8> Draw(const std::vector<eng::DrawCommand>& list,
                        const std::vector<eng::DrawCommand>* ahead) {
    SDL_Surface* canvas =
        SDL_CreateRGBSurfaceWithFormat(0, 720, 1280, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* soft = SDL_CreateSoftwareRenderer(canvas);
    {
        eng::sdl::Renderer renderer(soft, kData);
        if (ahead) {
            eng::sdl::Renderer::Prepared prepared = eng::sdl::PrepareDrawing(*ahead, kData);
            renderer.Adopt(prepared);
        }
        renderer.Draw(list);
        SDL_RenderPresent(soft);
    }
    const auto* p = static_cast<const Uint8*>(canvas->pixels);
    std::vector<Uint8> pixels(p, p + canvas->pitch * canvas->h);
    SDL_DestroyRenderer(soft);
    SDL_FreeSurface(canvas);
    return pixels;
}

TEST(SdlRendererPrepared, AFrameDrawnFromWhatWasPreparedIsTheFrameDrawnFromTheFiles) {
    // Texts alike but for the box they fit (its height, its width, wrapping or not), a
    // text shrunk to fit, and sprites of each image kind, tinted and nine-sliced.
    const std::string words = "Răspuns final pentru întrebarea zilei";
    eng::DrawCommand sliced = Sprite("panel", {40, 300, 640, 200}, {0.2f, 0.6f, 1, 0.9f});
    sliced.border = 24;
    const std::vector<eng::DrawCommand> list = {
        Sprite("bg", {0, 0, 720, 1280}),
        sliced,
        Sprite("outline", {100, 600, 96, 96}, {1, 0.8f, 0.1f, 1}),
        Sprite("app_icon", {300, 600, 128, 128}),
        Sprite("white", {0, 1200, 720, 80}, {0.1f, 0.1f, 0.1f, 0.5f}),
        Text(words, {40, 60, 640, 90}, 40),
        Text(words, {40, 160, 640, 40}, 40),
        Text(words, {40, 220, 300, 160}, 40),
        Text(words, {40, 800, 300, 60}, 40, false),
        Text("Meniu", {40, 900, 640, 80}, 56),
    };
    const std::vector<Uint8> fromFiles = Draw(list, nullptr);
    // Prepared from the same list, and from a list that differs (the same text in boxes
    // of another height, which fit it at another size; another text): what does not
    // match is drawn from the files as before.
    EXPECT_TRUE(Draw(list, &list) == fromFiles);
    std::vector<eng::DrawCommand> other = list;
    other[5].rect.h = 70;
    other[6].rect.h = 70;
    other[7].text = "Altceva";
    EXPECT_TRUE(Draw(list, &other) == fromFiles);
}

}  // namespace
