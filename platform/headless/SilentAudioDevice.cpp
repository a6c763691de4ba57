/*
 * Keeps playback time for voices that make no sound. CreateVoice gives the voice to the caller and
 * keeps a plain pointer, which the voice's destructor removes through Forget, so the device must
 * outlive its voices. Update moves the remaining voices on.
 */
#include "platform/headless/SilentAudioDevice.h"

#include <algorithm>

namespace tf {

class SilentAudioDevice::Voice final : public AudioVoice {
 public:
  Voice(SilentAudioDevice& device, float length) : device_(device), length_(length) {}
  ~Voice() override { device_.Forget(this); }
  void Play() override { playing_ = true; }
  void Pause() override { playing_ = false; }
  void Stop() override {
    playing_ = false;
    time_ = 0;
  }
  bool IsPlaying() const override { return playing_; }
  float Time() const override { return static_cast<float>(time_); }
  void SetTime(float s) override { time_ = std::clamp<double>(s, 0, length_); }
  void SetPitch(float p) override { pitch_ = p; }
  void SetVolume(float) override {}
  void SetLoop(bool loop) override { loop_ = loop; }
  float Length() const override { return length_; }

  void Advance(double dt) {
    if (!playing_) return;
    time_ += dt * pitch_;
    if (time_ >= length_) {
      // A loop keeps the overshoot: a 10 second clip at 9.9 advanced by 0.3 lands at 0.2. The
      // length check matters because subtracting zero would never end. Without looping, the voice
      // stops and rewinds to 0.
      if (loop_ && length_ > 0) {
        while (time_ >= length_) time_ -= length_;
      } else {
        Stop();
      }
    }
  }

 private:
  SilentAudioDevice& device_;
  double length_;
  double time_ = 0;
  float pitch_ = 1;
  bool playing_ = false;
  bool loop_ = false;
};

std::unique_ptr<AudioVoice> SilentAudioDevice::CreateVoice(const std::string& clipPath) {
  auto v = std::make_unique<Voice>(*this, ClipLengthSeconds(clipPath));
  voices_.push_back(v.get());
  return v;
}

void SilentAudioDevice::Forget(Voice* v) {
  std::erase(voices_, v);
}

void SilentAudioDevice::Update(double realSeconds) {
  for (auto* v : voices_) v->Advance(realSeconds);
}

}  // namespace tf
