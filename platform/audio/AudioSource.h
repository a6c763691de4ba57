#pragma once
#include <memory>
#include <string>

#include "platform/audio/AudioDevice.h"
#include "platform/scene/ComponentRegistry.h"

namespace tf {

class AudioSource : public Component {
 public:
  static void Reflect(TypeBuilder<AudioSource>& t) {
    t.Field("clip", &AudioSource::clip);
    t.Field("volume", &AudioSource::volume);
    t.Field("loop", &AudioSource::loop);
    t.Field("playOnAwake", &AudioSource::playOnAwake);
    t.Field("pitch", &AudioSource::pitch_);
  }
  void Start() override;

  void Play();
  // Readies the clip for a Play soon (the song's music while its start card shows).
  void Prefill();
  void Pause();
  void Stop();
  bool IsPlaying() const { return voice_ && voice_->IsPlaying(); }
  float GetTime() const { return voice_ ? voice_->Time() : 0; }
  double HeardTime() const { return voice_ ? voice_->HeardTime() : 0; }
  void SetTime(float seconds);
  float Pitch() const { return pitch_; }
  void SetPitch(float pitch);
  // The source's volume times the player's music or effects volume (song clips are music).
  void ApplyVolume();
  bool IsMusic() const { return clip.rfind("songs/", 0) == 0; }

  // The clip, volume and loop are read when the voice is created, so set them before Start() or
  // the first Play().
  std::string clip;
  float volume = 1;
  bool loop = false;
  bool playOnAwake = false;

 private:
  void EnsureVoice();
  // Tells the song clock when this is the music it follows.
  void Commanded();
  float pitch_ = 1;
  std::unique_ptr<AudioVoice> voice_;
};

}  // namespace tf
