#include "core/media_player.h"

#include "core/pref_utils.h"
#include "engine/engine.h"

namespace quizdor {

MediaPlayer::MediaPlayer() {
    Bind("Click", [this] { Click(); });
}

void MediaPlayer::Awake() {
    if (!Register(this)) return;  // a copy: its object is already going
    // Every sound effect of the game goes through this switch; music does not.
    engine().audio().effectsOn = [e = &engine()] { return PrefUtils::GetSoundsActive(*e); };
    for (auto* a : object()->GetAll<eng::AudioSource>()) {
        if (a->role == "musicSource") musicSource_ = a;
        if (a->role == "audioSource") audioSource_ = a;
    }
}

void MediaPlayer::Start() {
    if (PrefUtils::GetMusicActive(engine())) PlayMusic();
}

void MediaPlayer::PlayMusic() {
    if (auto* m = musicSource_.get()) {
        m->SetVolume(0.5f);
        m->Play();
    }
}

void MediaPlayer::StopMusic() {
    if (auto* m = musicSource_.get()) m->Stop();
}

void MediaPlayer::Click() {
    PlaySound(Clip("tap"));
}

void MediaPlayer::PlaySound(const eng::AudioClip& clip) {
    if (auto* a = audioSource_.get()) a->PlayOneShot(clip);
}

void MediaPlayer::LowerMusicVolume() {
    if (!object()) return;  // a detached player has nothing to fade
    std::erase_if(lowering_, [this](eng::SeqHandle h) { return !SequenceRunning(h); });
    lowering_.push_back(StartSequence(LowerMusicSlowly()));
}

void MediaPlayer::IncreaseMusicVolume() {
    if (!object()) return;
    std::erase_if(raising_, [this](eng::SeqHandle h) { return !SequenceRunning(h); });
    raising_.push_back(StartSequence(IncreaseMusicVolumeSlowly()));
}

eng::Sequence MediaPlayer::LowerMusicSlowly() {
    for (auto h : raising_) StopSequence(h);
    raising_.clear();
    while (musicSource_ && musicSource_->volume() > 0.01f) {
        co_await eng::Wait{0.1};
        if (!musicSource_) co_return;
        musicSource_->SetVolume(musicSource_->volume() - 0.01f);
    }
}

eng::Sequence MediaPlayer::IncreaseMusicVolumeSlowly() {
    for (auto h : lowering_) StopSequence(h);
    lowering_.clear();
    while (musicSource_ && musicSource_->volume() < PrefUtils::GetMusicVolume(engine())) {
        co_await eng::Wait{0.1};
        if (!musicSource_) co_return;
        musicSource_->SetVolume(musicSource_->volume() + 0.01f);
    }
}

}  // namespace quizdor
