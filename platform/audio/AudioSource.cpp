/*
 * Plays one clip through a voice that is created on first need, when the stored pitch, volume and
 * loop are applied to it. Play, Stop, SetTime and SetPitch end by giving the song clock the
 * current position if it follows this source.
 */
#include "platform/audio/AudioSource.h"

#include "platform/engine/Engine.h"

namespace tf {

void AudioSource::EnsureVoice() {
  if (voice_) return;
  voice_ = engine().Audio().CreateVoice(engine().AssetPath(clip));
  voice_->SetPitch(pitch_);
  ApplyVolume();
  voice_->SetLoop(loop);
}

void AudioSource::ApplyVolume() {
  if (!voice_) return;
  const PlayerSettings& s = engine().Settings();
  // A source volume of 0.5 with a music volume of 0.8 gives 0.4.
  voice_->SetVolume(volume * (IsMusic() ? s.musicVolume : s.effectsVolume));
}

void AudioSource::Start() {
  EnsureVoice();
  if (playOnAwake) Play();
}

void AudioSource::Play() {
  EnsureVoice();
  // Playing a source that is already playing starts it again.
  if (voice_->IsPlaying()) voice_->Stop();
  voice_->Play();
  // Comes after the voice has changed, so that GetTime() gives the clock the new position.
  Commanded();
}

void AudioSource::Prefill() {
  EnsureVoice();
  voice_->Prefill();
}

void AudioSource::Pause() {
  if (voice_) voice_->Pause();
}

void AudioSource::Stop() {
  if (voice_) voice_->Stop();
  Commanded();
}

void AudioSource::SetTime(float seconds) {
  if (voice_) voice_->SetTime(seconds);
  Commanded();
}

void AudioSource::Commanded() {
  SongClock& clock = engine().Clock();
  if (clock.Follows(this)) clock.OnMusicCommand(GetTime());
}

void AudioSource::SetPitch(float pitch) {
  pitch_ = pitch;
  if (voice_) voice_->SetPitch(pitch);
  Commanded();
}

}  // namespace tf
