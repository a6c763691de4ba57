#pragma once
#include <vector>

#include "platform/audio/AudioDevice.h"
#include "platform/audio/ClipLength.h"

namespace tf {

// Audio without a device: every voice keeps its playback time as a real one would (real time
// times pitch), so that the headless runner sees the same music clock as the window.
class SilentAudioDevice final : public AudioDevice {
 public:
  std::unique_ptr<AudioVoice> CreateVoice(const std::string& clipPath) override;
  void Update(double realSeconds) override;

  class Voice;
  void Forget(Voice* v);

 private:
  std::vector<Voice*> voices_;
};

}  // namespace tf
