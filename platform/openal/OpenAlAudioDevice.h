#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/audio/AudioDevice.h"

typedef struct ALCdevice_struct ALCdevice;
typedef struct ALCcontext_struct ALCcontext;

namespace tf {

// Audio on the default OpenAL output. Clips are decoded whole with libsndfile (WAV, OGG, FLAC)
// into one buffer each, shared by the voices that play them and freed with the last of those;
// each voice is one OpenAL source (pitch, gain, looping, play / pause / stop, and the playback
// time read and set through AL_SEC_OFFSET; the heard time with the output's latency).
class OpenAlAudioDevice final : public AudioDevice {
 public:
  // The default output device, or none (with the reason in `why`) when the machine has no
  // sound output; the program then plays silently.
  static std::unique_ptr<OpenAlAudioDevice> Open(std::string* why);
  ~OpenAlAudioDevice() override;
  OpenAlAudioDevice(const OpenAlAudioDevice&) = delete;
  OpenAlAudioDevice& operator=(const OpenAlAudioDevice&) = delete;

  std::unique_ptr<AudioVoice> CreateVoice(const std::string& clipPath) override;
  void Update(double realSeconds) override;
  const std::string& DeviceName() const { return name_; }

  struct Clip;
  class Voice;
  // alGetSourcedvSOFT where the implementation has it (the heard position).
  using GetSourcedv = void (*)(unsigned source, int param, double* values);
  void Forget(Voice* voice) { voices_.erase(voice); }

 private:
  OpenAlAudioDevice(ALCdevice* device, ALCcontext* context, std::string name);
  std::shared_ptr<Clip> Load(const std::string& path);

  ALCdevice* device_;
  ALCcontext* context_;
  std::string name_;
  std::map<std::string, std::weak_ptr<Clip>> clips_;
  std::set<Voice*> voices_;
  GetSourcedv getSourcedv_ = nullptr;
};

}  // namespace tf
