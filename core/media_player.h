#pragma once
// The background music and every sound effect: one kept instance for the whole run.

#include "core/single_instance.h"
#include "engine/audio.h"
#include "engine/controller.h"

#include <vector>

namespace quizdor {

class MediaPlayer : public eng::Controller, public SingleInstance<MediaPlayer> {
  public:
    MediaPlayer();
    void Awake() override;
    void Start() override;

    void PlayMusic();
    void StopMusic();
    void Click();
    void PlaySound(const eng::AudioClip& clip);
    void LowerMusicVolume();
    void IncreaseMusicVolume();

    eng::AudioSource* musicSource() const { return musicSource_.get(); }
    eng::AudioSource* audioSource() const { return audioSource_.get(); }

  private:
    eng::Sequence LowerMusicSlowly();
    eng::Sequence IncreaseMusicVolumeSlowly();

    eng::Ref<eng::AudioSource> audioSource_, musicSource_;
    std::vector<eng::SeqHandle> lowering_, raising_;
};

}  // namespace quizdor
