#include "engine/sdl/sdl_renderer.h"

#include "engine/input.h"
#include "engine/log.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>

namespace quizdor::eng::sdl {
namespace {

constexpr int kCanvasW = static_cast<int>(kCanvasWidth), kCanvasH = static_cast<int>(kCanvasHeight);
constexpr size_t kTextCacheLimit = 256;

SDL_Rect ToSdl(const Rect& r) {
    return {static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
            static_cast<int>(std::lround(r.w)), static_cast<int>(std::lround(r.h))};
}

Uint8 Byte(float v) {
    return static_cast<Uint8>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f);
}

using TextKey = std::tuple<std::string, int, bool, int, int>;

// The text cache's key: what decides the texture of a text command.
TextKey KeyOf(const DrawCommand& c) {
    SDL_Rect box = ToSdl(c.rect);
    int size = std::max(8, static_cast<int>(std::lround(c.size)));
    int wrapW = c.wrap ? std::max(1, box.w) : 0;
    return {c.text, size, c.bold, wrapW, static_cast<int>(c.align) * 100000 + box.h};
}

TTF_Font* OpenFont(const std::filesystem::path& root, int size, bool bold) {
    auto file = root / "fonts" / (bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf");
    TTF_Font* f = TTF_OpenFont(file.c_str(), size);
    if (!f) log::Error("text: cannot open font {}: {}", file.string(), TTF_GetError());
    return f;
}

void EnsureTtf() {
    if (!TTF_WasInit() && TTF_Init() != 0)
        log::Error("text: cannot start SDL_ttf: {}", TTF_GetError());
}

// Whether every word of `text` fits on a line `width` pixels wide in `font`: wrapped
// text that has to break inside a word ("Răspunsu-ri") does not fit.
bool WordsFit(TTF_Font* font, const std::string& text, int width) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of(" \n", start);
        if (end == std::string::npos) end = text.size();
        if (end > start) {
            int w = 0, h = 0;
            const std::string word = text.substr(start, end - start);
            if (TTF_SizeUTF8(font, word.c_str(), &w, &h) == 0 && w > width) return false;
        }
        start = end + 1;
    }
    return true;
}

// Renders the text at its size, stepping down by 2 to its smallest size until it fits
// its box (wrapped to the box's width when it wraps, with no word broken). `used` gets
// the size it ends at; `brokenWord`, when given, whether a word still had to break there.
SDL_Surface* RenderFitted(const DrawCommand& c, const std::function<TTF_Font*(int, bool)>& font,
                          int* used, bool* brokenWord = nullptr) {
    SDL_Rect box = ToSdl(c.rect);
    int size = std::max(8, static_cast<int>(std::lround(c.size)));
    int minSize = c.minSize > 0 ? std::max(8, static_cast<int>(std::lround(c.minSize))) : size;
    int wrapW = c.wrap ? std::max(1, box.w) : 0;
    SDL_Surface* surf = nullptr;
    for (int s = size;; s -= 2) {
        TTF_Font* f = font(std::max(s, minSize), c.bold);
        if (!f) break;
        *used = std::max(s, minSize);
        TTF_SetFontWrappedAlign(f, c.align == HAlign::left    ? TTF_WRAPPED_ALIGN_LEFT
                                   : c.align == HAlign::right ? TTF_WRAPPED_ALIGN_RIGHT
                                                              : TTF_WRAPPED_ALIGN_CENTER);
        SDL_Color white{255, 255, 255, 255};
        if (surf) SDL_FreeSurface(surf);
        surf = wrapW ? TTF_RenderUTF8_Blended_Wrapped(f, c.text.c_str(), white,
                                                      static_cast<Uint32>(wrapW))
                     : TTF_RenderUTF8_Blended(f, c.text.c_str(), white);
        const bool wordsFit = !wrapW || WordsFit(f, c.text, wrapW);
        if (brokenWord) *brokenWord = !wordsFit;
        if (!surf || s <= minSize || (surf->h <= box.h && (wrapW ? wordsFit : surf->w <= box.w)))
            break;
    }
    return surf;
}

}  // namespace

TextMeasure::TextMeasure(std::filesystem::path dataRoot) : root_(std::move(dataRoot)) {
    EnsureTtf();
}

TextMeasure::~TextMeasure() {
    for (auto& [k, f] : fonts_)
        if (f) TTF_CloseFont(f);
}

TextMeasure::Extent TextMeasure::Measure(const DrawCommand& c) {
    Extent e;
    SDL_Surface* s = RenderFitted(
        c,
        [this](int size, bool bold) {
            auto key = std::make_pair(size, bold);
            if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
            auto file = root_ / "fonts" / (bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf");
            return fonts_[key] = TTF_OpenFont(file.c_str(), size);
        },
        &e.size, &e.brokenWord);
    if (!s) return e;
    e.w = s->w;
    e.h = s->h;
    SDL_FreeSurface(s);
    return e;
}

Renderer::Renderer(SDL_Renderer* r, std::filesystem::path dataRoot)
    : r_(r), root_(std::move(dataRoot)) {
    EnsureTtf();
    SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
}

Renderer::~Renderer() {
    for (auto& [k, t] : sprites_)
        if (t) SDL_DestroyTexture(t);
    for (auto& [k, e] : texts_)
        if (e.tex) SDL_DestroyTexture(e.tex);
    for (auto& [k, f] : fonts_)
        if (f) TTF_CloseFont(f);
}

SDL_Surface* LoadImage(const std::filesystem::path& file) {
    SDL_Surface* s = IMG_Load(file.c_str());
    if (!s || s->format->format == SDL_PIXELFORMAT_ARGB8888) return s;
    // One texture format for every image and text: the renderer then samples them all
    // alike (a software GL compiles one shader where each format would take its own).
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(s);
    return argb;
}

Renderer::Prepared::Prepared(Prepared&& o) noexcept
    : images(std::move(o.images)), texts(std::move(o.texts)), fonts(std::move(o.fonts)) {
    o.images.clear();
    o.texts.clear();
    o.fonts.clear();
}

Renderer::Prepared& Renderer::Prepared::operator=(Prepared&& o) noexcept {
    if (this != &o) {
        Prepared gone(std::move(*this));
        images = std::move(o.images);
        texts = std::move(o.texts);
        fonts = std::move(o.fonts);
        o.images.clear();
        o.texts.clear();
        o.fonts.clear();
    }
    return *this;
}

Renderer::Prepared::~Prepared() {
    for (Image& i : images)
        if (i.surface) SDL_FreeSurface(i.surface);
    for (Text& t : texts)
        if (t.surface) SDL_FreeSurface(t.surface);
    for (auto& [k, f] : fonts)
        if (f) TTF_CloseFont(f);
}

SDL_Texture* Renderer::TextureOf(SDL_Surface* surface) {
    SDL_Texture* t = SDL_CreateTextureFromSurface(r_, surface);
    if (t) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return t;
}

SDL_Texture* Renderer::SpriteTexture(const std::string& atlas, const std::string& name) {
    std::string key = atlas + "/" + name;
    auto it = sprites_.find(key);
    if (it != sprites_.end()) return it->second;
    auto file = root_ / "sprites" / atlas / (name + ".png");
    SDL_Texture* t = nullptr;
    if (SDL_Surface* s = LoadImage(file)) {
        t = TextureOf(s);
        SDL_FreeSurface(s);
    }
    if (!t) log::Error("sprite {}: cannot load {}: {}", key, file.string(), IMG_GetError());
    sprites_[key] = t;
    return t;
}

void Renderer::Adopt(Prepared& prepared) {
    for (Prepared::Image& i : prepared.images) {
        if (!i.surface) continue;
        std::string key = i.atlas + "/" + i.sprite;
        if (sprites_.count(key) == 0)
            if (SDL_Texture* t = TextureOf(i.surface)) sprites_[key] = t;
        SDL_FreeSurface(i.surface);
        i.surface = nullptr;
    }
    for (Prepared::Text& p : prepared.texts) {
        if (texts_.count(p.key) == 0) {
            TextEntry entry;
            if (p.surface) {
                entry.tex = TextureOf(p.surface);
                entry.w = p.surface->w;
                entry.h = p.surface->h;
            }
            texts_.emplace(p.key, entry);
        }
        if (p.surface) SDL_FreeSurface(p.surface);
        p.surface = nullptr;
    }
    for (auto& [key, f] : prepared.fonts) {
        if (fonts_.count(key) == 0)
            fonts_[key] = f;
        else if (f)
            TTF_CloseFont(f);
    }
    prepared.images.clear();
    prepared.texts.clear();
    prepared.fonts.clear();
}

Renderer::Prepared PrepareDrawing(const std::vector<DrawCommand>& list,
                                  const std::filesystem::path& dataRoot) {
    EnsureTtf();
    Renderer::Prepared out;
    auto font = [&](int size, bool bold) {
        auto key = std::make_pair(size, bold);
        auto it = out.fonts.find(key);
        return it != out.fonts.end() ? it->second : out.fonts[key] = OpenFont(dataRoot, size, bold);
    };
    for (const DrawCommand& c : list) {
        if (c.kind == DrawCommand::kSprite) {
            bool seen = std::any_of(out.images.begin(), out.images.end(), [&](const auto& i) {
                return i.atlas == c.atlas && i.sprite == c.sprite;
            });
            if (seen) continue;
            // A file that fails here is loaded (and its error logged) by the first draw.
            auto file = dataRoot / "sprites" / c.atlas / (c.sprite + ".png");
            out.images.push_back({c.atlas, c.sprite, LoadImage(file)});
        } else if (c.kind == DrawCommand::kText) {
            TextKey key = KeyOf(c);
            bool seen = std::any_of(out.texts.begin(), out.texts.end(),
                                    [&](const auto& t) { return t.key == key; });
            if (seen) continue;
            int used = 0;
            out.texts.push_back({std::move(key), RenderFitted(c, font, &used)});
        }
    }
    return out;
}

TTF_Font* Renderer::Font(int size, bool bold) {
    auto key = std::make_pair(size, bold);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    return fonts_[key] = OpenFont(root_, size, bold);
}

void Renderer::DrawSprite(const DrawCommand& c) {
    SDL_Texture* t = SpriteTexture(c.atlas, c.sprite);
    if (!t) return;
    int tw, th;
    SDL_QueryTexture(t, nullptr, nullptr, &tw, &th);
    SDL_SetTextureColorMod(t, Byte(c.color.r), Byte(c.color.g), Byte(c.color.b));
    SDL_SetTextureAlphaMod(t, Byte(c.color.a));
    SDL_Rect dst = ToSdl(c.rect);
    if (c.fill < 1) {
        // Crop both source and destination: the bar empties, it does not squash.
        SDL_Rect clip = dst;
        if (c.vertical) {
            clip.h = static_cast<int>(std::lround(dst.h * c.fill));
            clip.y = dst.y + dst.h - clip.h;
        } else {
            clip.w = static_cast<int>(std::lround(dst.w * c.fill));
        }
        if (c.clip.w > 0) {
            // Inside a scroll view's window: paint only where both allow.
            SDL_Rect window = ToSdl(c.clip), both;
            if (!SDL_IntersectRect(&clip, &window, &both)) return;
            clip = both;
        }
        if (clip.w <= 0 || clip.h <= 0) return;
        SDL_RenderSetClipRect(r_, &clip);
    }
    if (c.border <= 0) {
        SDL_RenderCopy(r_, t, nullptr, &dst);
    } else {
        int b = std::min({c.border, tw / 2, th / 2});
        int db = std::min({c.border, dst.w / 2, dst.h / 2});
        int sx[4] = {0, b, tw - b, tw}, sy[4] = {0, b, th - b, th};
        int dx[4] = {dst.x, dst.x + db, dst.x + dst.w - db, dst.x + dst.w};
        int dy[4] = {dst.y, dst.y + db, dst.y + dst.h - db, dst.y + dst.h};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                SDL_Rect s{sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]};
                SDL_Rect d{dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]};
                if (s.w > 0 && s.h > 0 && d.w > 0 && d.h > 0) SDL_RenderCopy(r_, t, &s, &d);
            }
    }
    if (c.fill < 1) {
        SDL_Rect window = ToSdl(c.clip);
        SDL_RenderSetClipRect(r_, c.clip.w > 0 ? &window : nullptr);
    }
}

void Renderer::DrawText(const DrawCommand& c) {
    SDL_Rect box = ToSdl(c.rect);
    const TextKey key = KeyOf(c);
    auto it = texts_.find(key);
    if (it == texts_.end()) {
        if (texts_.size() > kTextCacheLimit) {
            // Drop the entries not drawn for the longest time.
            for (auto e = texts_.begin(); e != texts_.end();) {
                if (e->second.lastUsed + 120 < frame_) {
                    if (e->second.tex) SDL_DestroyTexture(e->second.tex);
                    e = texts_.erase(e);
                } else {
                    ++e;
                }
            }
        }
        int used = 0;
        SDL_Surface* surf = RenderFitted(
            c, [this](int s, bool bold) { return Font(s, bold); }, &used);
        TextEntry entry;
        if (surf) {
            entry.tex = TextureOf(surf);
            entry.w = surf->w;
            entry.h = surf->h;
            SDL_FreeSurface(surf);
        }
        it = texts_.emplace(key, entry).first;
    }
    TextEntry& e = it->second;
    e.lastUsed = frame_;
    if (!e.tex) return;
    int x = box.x, y = box.y;
    if (c.align == HAlign::center)
        x += (box.w - e.w) / 2;
    else if (c.align == HAlign::right)
        x += box.w - e.w;
    if (c.valign == VAlign::middle)
        y += (box.h - e.h) / 2;
    else if (c.valign == VAlign::bottom)
        y += box.h - e.h;
    if (c.outline.a > 0) {
        SDL_SetTextureColorMod(e.tex, Byte(c.outline.r), Byte(c.outline.g), Byte(c.outline.b));
        SDL_SetTextureAlphaMod(e.tex, Byte(c.outline.a));
        SDL_Rect shadow{x + 2, y + 3, e.w, e.h};
        SDL_RenderCopy(r_, e.tex, nullptr, &shadow);
    }
    SDL_SetTextureColorMod(e.tex, Byte(c.color.r), Byte(c.color.g), Byte(c.color.b));
    SDL_SetTextureAlphaMod(e.tex, Byte(c.color.a));
    SDL_Rect dst{x, y, e.w, e.h};
    SDL_RenderCopy(r_, e.tex, nullptr, &dst);
}

void Renderer::Draw(const std::vector<DrawCommand>& list, const std::function<void()>& gui) {
    ++frame_;
    SDL_SetRenderDrawColor(r_, 12, 18, 36, 255);
    SDL_RenderClear(r_);
    for (const DrawCommand& c : list) {
        if (c.clip.w > 0) {
            SDL_Rect clip = ToSdl(c.clip);
            SDL_RenderSetClipRect(r_, &clip);
        }
        if (c.kind == DrawCommand::kSprite) {
            DrawSprite(c);
        } else if (c.kind == DrawCommand::kText) {
            DrawText(c);
        } else if (gui) {
            gui();
            SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
        }
        if (c.clip.w > 0) SDL_RenderSetClipRect(r_, nullptr);
    }
}

bool SaveScreenshot(SDL_Renderer* r, const std::filesystem::path& file) {
    int w = kCanvasW, h = kCanvasH;
    if (SDL_RenderGetLogicalSize(r, &w, &h), w == 0) SDL_GetRendererOutputSize(r, &w, &h);
    int ow, oh;
    SDL_GetRendererOutputSize(r, &ow, &oh);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, ow, oh, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return false;
    bool ok =
        SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, s->pixels, s->pitch) == 0 &&
        IMG_SavePNG(s, file.c_str()) == 0;
    if (!ok) log::Error("screenshot {}: {}", file.string(), SDL_GetError());
    SDL_FreeSurface(s);
    return ok;
}

bool RenderToPng(const std::vector<DrawCommand>& list, const std::filesystem::path& dataRoot,
                 const std::filesystem::path& file, const std::function<void(SDL_Renderer*)>& gui) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, kCanvasW, kCanvasH, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return false;
    SDL_Renderer* soft = SDL_CreateSoftwareRenderer(surface);
    bool ok = false;
    if (soft) {
        {
            Renderer renderer(soft, dataRoot);
            renderer.Draw(list, [&] {
                if (gui) gui(soft);
            });
            SDL_RenderPresent(soft);
        }
        ok = IMG_SavePNG(surface, file.c_str()) == 0;
        if (!ok) log::Error("screenshot {}: {}", file.string(), IMG_GetError());
        SDL_DestroyRenderer(soft);
    } else {
        log::Error("screenshot {}: no software renderer: {}", file.string(), SDL_GetError());
    }
    SDL_FreeSurface(surface);
    return ok;
}

}  // namespace quizdor::eng::sdl
