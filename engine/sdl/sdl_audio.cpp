#include "engine/sdl/sdl_audio.h"

#include "engine/log.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <map>
#include <type_traits>

namespace quizdor::eng::sdl {
namespace {

constexpr int kChannels = 32;

// SDL_mixer is loaded when the sound device opens (after the first frame), not with the
// program: its decoders bring in dozens of libraries whose loading and start-up code
// would run before main and hold up the first picture.
struct Mixer {
    decltype(&Mix_OpenAudio) openAudio = nullptr;
    decltype(&Mix_CloseAudio) closeAudio = nullptr;
    decltype(&Mix_AllocateChannels) allocateChannels = nullptr;
    decltype(&Mix_LoadWAV) loadWav = nullptr;
    decltype(&Mix_FreeChunk) freeChunk = nullptr;
    decltype(&Mix_PlayChannel) playChannel = nullptr;
    decltype(&Mix_HaltChannel) haltChannel = nullptr;
    decltype(&Mix_Volume) volume = nullptr;
    decltype(&Mix_Playing) playing = nullptr;
    decltype(&Mix_GetChunk) getChunk = nullptr;
};

constexpr const char* kMixerLibrary = "libSDL2_mixer-2.0.so.0";

// The library's functions, or null (with the reason logged) when it cannot be loaded.
const Mixer* LoadMixer() {
    static const Mixer* loaded = []() -> const Mixer* {
        void* so = SDL_LoadObject(kMixerLibrary);
        if (!so) {
            log::Warn("no sound: {}", SDL_GetError());
            return nullptr;
        }
        static Mixer m;
        bool ok = true;
        auto get = [&](auto& fn, const char* name) {
            fn =
                reinterpret_cast<std::remove_reference_t<decltype(fn)>>(SDL_LoadFunction(so, name));
            if (!fn) {
                log::Warn("no sound: {} has no {}", kMixerLibrary, name);
                ok = false;
            }
        };
        get(m.openAudio, "Mix_OpenAudio");
        get(m.closeAudio, "Mix_CloseAudio");
        get(m.allocateChannels, "Mix_AllocateChannels");
        get(m.loadWav, "Mix_LoadWAV");
        get(m.freeChunk, "Mix_FreeChunk");
        get(m.playChannel, "Mix_PlayChannel");
        get(m.haltChannel, "Mix_HaltChannel");
        get(m.volume, "Mix_Volume");
        get(m.playing, "Mix_Playing");
        get(m.getChunk, "Mix_GetChunk");
        return ok ? &m : nullptr;
    }();
    return loaded;
}

class MixerAudio : public AudioDevice {
  public:
    MixerAudio(const Mixer& mix, std::filesystem::path root) : mix_(mix), root_(std::move(root)) {}
    ~MixerAudio() override { Close(); }
    void Close() override {
        if (closed_) return;
        closed_ = true;
        mix_.haltChannel(-1);
        for (auto& [k, c] : chunks_)
            if (c) mix_.freeChunk(c);
        chunks_.clear();
        voices_.clear();
        mix_.closeAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    int Play(const AudioClip& clip, float volume, bool loop) override {
        if (closed_) return 0;
        Mix_Chunk* chunk = Chunk(clip.path);
        if (!chunk) return 0;
        int ch = mix_.playChannel(-1, chunk, loop ? -1 : 0);
        if (ch < 0) return 0;
        mix_.volume(ch, static_cast<int>(volume * MIX_MAX_VOLUME));
        int id = ++next_;
        voices_[id] = {ch, chunk};
        if (voices_.size() > 256) Prune();
        return id;
    }
    void Stop(int voice) override {
        if (auto* v = Find(voice)) mix_.haltChannel(v->channel);
        voices_.erase(voice);
    }
    void SetVolume(int voice, float volume) override {
        if (auto* v = Find(voice))
            mix_.volume(v->channel, static_cast<int>(volume * MIX_MAX_VOLUME));
    }
    bool Playing(int voice) const override { return Find(voice) != nullptr; }

  private:
    struct Voice {
        int channel;
        Mix_Chunk* chunk;
    };
    // A channel is reused once its sound ends: the voice is live only while its channel
    // still plays its own chunk.
    const Voice* Find(int voice) const {
        auto it = voices_.find(voice);
        if (it == voices_.end()) return nullptr;
        const Voice& v = it->second;
        return mix_.playing(v.channel) && mix_.getChunk(v.channel) == v.chunk ? &v : nullptr;
    }
    Voice* Find(int voice) {
        return const_cast<Voice*>(static_cast<const MixerAudio*>(this)->Find(voice));
    }
    void Prune() {
        for (auto it = voices_.begin(); it != voices_.end();)
            it = Find(it->first) ? std::next(it) : voices_.erase(it);
    }
    Mix_Chunk* Chunk(const std::string& path) {
        auto it = chunks_.find(path);
        if (it != chunks_.end()) return it->second;
        auto file = root_ / path;
        Mix_Chunk* c = mix_.loadWav(file.c_str());
        if (!c) log::Error("sound {}: {}", file.string(), Mix_GetError());
        chunks_[path] = c;
        return c;
    }
    const Mixer& mix_;
    std::filesystem::path root_;
    bool closed_ = false;
    std::map<std::string, Mix_Chunk*> chunks_;
    std::map<int, Voice> voices_;
    int next_ = 0;
};

}  // namespace

std::unique_ptr<AudioDevice> OpenAudio(const std::filesystem::path& dataRoot) {
    const Mixer* mix = LoadMixer();
    if (!mix) return nullptr;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log::Warn("no sound: {}", SDL_GetError());
        return nullptr;
    }
    if (mix->openAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        log::Warn("no sound: {}", Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    mix->allocateChannels(kChannels);
    return std::make_unique<MixerAudio>(*mix, dataRoot);
}

}  // namespace quizdor::eng::sdl
