#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/audio/AudioDevice.h"

typedef struct ALCdevice_struct ALCdevice;
typedef struct ALCcontext_struct ALCcontext;

namespace tf {

// Audio on the default OpenAL output. Clips are decoded whole with libsndfile (WAV, OGG, FLAC)
// into one buffer each on the device's loader thread (making a voice reads only the file's
// header, so a scene loads without waiting for its music; a voice played before its clip is
// ready starts as soon as it is), shared by the voices that play them and freed with the last
// of those;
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
  // The heard position of a playing source from the last mixed block seen by the watcher
  // thread, which polls the sources every millisecond (the mixer moves the offset once per
  // block, 23 ms at 44.1 kHz); none before a block has been seen since the last command.
  std::optional<double> WatchedHeard(unsigned source) const;
  void Rewatch(unsigned source, float pitch);  // after a command: forget the blocks seen
  void Unwatch(unsigned source);
  static constexpr double kMaxExtrapolation = 0.05;
  static constexpr double kPreciseGap = 0.002;  // polls this close see an edge to the ms
  static constexpr double kJumpBehind = 0.03;   // more than a block behind: a seek or stall
  void Forget(Voice* voice) { voices_.erase(voice); }

 private:
  OpenAlAudioDevice(ALCdevice* device, ALCcontext* context, std::string name);
  std::shared_ptr<Clip> Load(const std::string& path);
  void LoadLoop();
  static void Decode(Clip& clip);

  std::mutex loadMutex_;
  std::condition_variable loadWake_;
  std::deque<std::weak_ptr<Clip>> loads_;
  bool stopLoading_ = false;
  std::thread loader_;

  ALCdevice* device_;
  ALCcontext* context_;
  std::string name_;
  std::map<std::string, std::weak_ptr<Clip>> clips_;
  std::set<Voice*> voices_;
  GetSourcedv getSourcedv_ = nullptr;

  using Clock = std::chrono::steady_clock;
  struct Watch {
    float pitch = 1;
    bool polled = false;
    double offset = 0;
    bool edgeSeen = false;
    Clock::time_point edgeAt;
    double edgeHeard = 0;
    Clock::time_point polledAt;
    Clock::time_point changedAt;  // the last time the offset moved
  };
  void WatchLoop();
  mutable std::mutex watchMutex_;
  std::condition_variable watchWake_;
  std::map<unsigned, Watch> watched_;
  bool stopWatching_ = false;
  std::thread watcher_;
};

}  // namespace tf
