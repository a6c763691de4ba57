#pragma once
#include <memory>
#include <string>

namespace tf {

// One playing sound of an audio source.
class AudioVoice {
 public:
  virtual ~AudioVoice() = default;
  virtual void Play() = 0;  // from the current time; a stopped voice from its start
  virtual void Pause() = 0;
  virtual void Stop() = 0;  // and back to the start
  // Readies a long clip off the main thread so that a later Play starts at once; a clip in
  // memory is ready already.
  virtual void Prefill() {}
  virtual bool IsPlaying() const = 0;
  virtual float Time() const = 0;  // seconds into the clip
  // The position that is being heard now: Time() less the output's latency where the device
  // knows it.
  virtual double HeardTime() const { return Time(); }
  virtual void SetTime(float seconds) = 0;
  virtual void SetPitch(float pitch) = 0;
  virtual void SetVolume(float volume) = 0;
  virtual void SetLoop(bool loop) = 0;
  virtual float Length() const = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // A voice for a clip file; a clip that cannot be read gives a silent voice of length 0.
  virtual std::unique_ptr<AudioVoice> CreateVoice(const std::string& clipPath) = 0;
  // Once per frame with the unscaled frame time.
  virtual void Update(double realSeconds) = 0;
};

}  // namespace tf
